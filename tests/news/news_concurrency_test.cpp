// Several processes on one store: the folder's flock around each sync makes
// every compare-and-swap one step, so no update is lost or mixed; a lock
// held elsewhere makes a writer give up soon, and says so.
#include "news_test_support.h"

#include <cstdio>
#include <iostream>
#include <set>

#include <fcntl.h>
#include <sys/file.h>

namespace {

using namespace news_test;

constexpr int PROCESSES = 8;
constexpr int SYNCS_PER_PROCESS = 200;
const std::string SEED = "seed0000 -------- seed";
const std::string CONFLICT_PREFIX = "quillV1 syncNewsConflict ";
const std::string BUSY = "quillV1 syncNewsFailed busy";

std::vector<std::string> read_lines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// One child: read the current tag, then sync a text that carries a new tag of
// its own and the tag it read. Accepted texts and conflict replies are logged
// to the child's own files; a sync that found the lock taken for the whole
// wait is told so and counted.
[[noreturn]] void sync_many(int child, int start_fd, const std::string& logs)
{
    char go;
    (void)!read(start_fd, &go, 1);  // returns at EOF, when every child exists
    std::ofstream accepted(logs + "/accepted-" + std::to_string(child));
    std::ofstream conflicts(logs + "/conflicts-" + std::to_string(child));
    std::ofstream busy(logs + "/busy-" + std::to_string(child));
    const char* const news[] = {"quill-news", nullptr};
    ReplyLog page;
    for (int seq = 0; seq < SYNCS_PER_PROCESS; ++seq) {
        char* current = nullptr;
        if (news_store_read(news, &current) != 0 || !current || strlen(current) < 8)
            _exit(3);
        const std::string base(current, 8);
        free(current);
        char tag[16];
        snprintf(tag, sizeof tag, "%c%07d", 'a' + child, seq);
        const std::string text = std::string(tag) + " " + base + " " +
                                 std::to_string(getpid()) + "/" + std::to_string(seq);
        const auto replies = page.send("quillV1 syncNews " + base + " " + text);
        if (replies.empty())
            accepted << text << "\n";
        else if (replies.size() == 1 && replies[0].rfind(CONFLICT_PREFIX, 0) == 0)
            conflicts << base << "\t" << replies[0].substr(CONFLICT_PREFIX.size()) << "\n";
        else if (replies.size() == 1 && replies[0] == BUSY)
            busy << text << "\n";
        else
            _exit(4);
    }
    accepted.close();
    conflicts.close();
    busy.close();
    _exit(accepted && conflicts && busy ? 0 : 5);
}

TEST_F(NewsTest, ConcurrentSyncsFormOneCleanChain)
{
    write_file(news_path(), SEED);
    const std::string logs = home + "/logs";
    fs::create_directories(logs);

    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::vector<pid_t> children;
    for (int child = 0; child < PROCESSES; ++child) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(start[1]);
            sync_many(child, start[0], logs);
        }
        children.push_back(pid);
    }
    close(start[0]);
    close(start[1]);
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // 3: a read found no whole tag (a torn text); 4: a reply that is
        // no conflict; 5: the child's logs could not be written.
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "child exit " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }

    std::vector<std::string> accepted;
    std::vector<std::pair<std::string, std::string>> conflicts;  // base tag, reply text
    size_t busy = 0;
    for (int child = 0; child < PROCESSES; ++child) {
        const auto mine = read_lines(logs + "/accepted-" + std::to_string(child));
        const auto refused = read_lines(logs + "/conflicts-" + std::to_string(child));
        const size_t gave_up = read_lines(logs + "/busy-" + std::to_string(child)).size();
        busy += gave_up;
        EXPECT_EQ(mine.size() + refused.size() + gave_up, size_t(SYNCS_PER_PROCESS))
            << "child " << child;
        accepted.insert(accepted.end(), mine.begin(), mine.end());
        for (const std::string& line : refused) {
            const size_t tab = line.find('\t');
            ASSERT_NE(tab, std::string::npos);
            conflicts.emplace_back(line.substr(0, tab), line.substr(tab + 1));
        }
    }

    // Each accepted text names the tag it replaced. Walking from the seed
    // through those links must visit every accepted text exactly once and
    // end at what the file holds now; two texts accepted on one base tag
    // would be a lost update.
    std::map<std::string, std::string> by_base;
    size_t shared_bases = 0;
    for (const std::string& text : accepted)
        if (!by_base.emplace(text.substr(9, 8), text).second)
            ++shared_bases;
    std::set<std::string> stored = {SEED};
    std::string current = SEED;
    size_t chain = 0;
    for (auto next = by_base.find(current.substr(0, 8)); next != by_base.end();
         next = by_base.find(current.substr(0, 8))) {
        current = next->second;
        ASSERT_TRUE(stored.insert(current).second) << "chain loops at " << current;
        ++chain;
    }
    const size_t lost = accepted.size() - chain;
    EXPECT_EQ(shared_bases, 0u);
    EXPECT_EQ(lost, 0u);
    EXPECT_EQ(read_file(news_path()), current);

    size_t bad_conflicts = 0;
    for (const auto& [base, text] : conflicts)
        if (!stored.count(text) || text.compare(0, 8, base) == 0)
            ++bad_conflicts;
    EXPECT_EQ(bad_conflicts, 0u) << "conflict replies with a text never stored, or whose tag matched";
    EXPECT_GT(accepted.size(), 0u);

    std::cout << "processes " << PROCESSES << ", syncs " << PROCESSES * SYNCS_PER_PROCESS
              << ", accepted " << accepted.size() << ", conflicts " << conflicts.size()
              << ", busy " << busy << ", lost updates " << lost << "\n";
    RecordProperty("processes", PROCESSES);
    RecordProperty("syncs", PROCESSES * SYNCS_PER_PROCESS);
    RecordProperty("accepted", static_cast<int>(accepted.size()));
    RecordProperty("conflicts", static_cast<int>(conflicts.size()));
    RecordProperty("busy", static_cast<int>(busy));
    RecordProperty("lost_updates", static_cast<int>(lost));
}

// Another process holds the locks of the store folder and of a NAME folder
// until told to let go. Meanwhile every write gives up after the bounded
// wait, says so and changes nothing, and reads still see the whole text.
TEST_F(NewsTest, AWriterGivesUpOnALockHeldElsewhere)
{
    write_file(system_path(), "sid-1");
    write_file(news_path(), "tag00001 news");
    write_file(latest_path("abc"), "tag00002 latest");
    const auto before = snapshot(home);

    int locked[2], release[2];
    ASSERT_EQ(pipe(locked), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        close(locked[0]);
        close(release[1]);
        alarm(CHILD_DEADLINE_SECONDS);
        for (const std::string& folder : {store, store + "/abc"}) {
            const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
            if (fd < 0 || flock(fd, LOCK_EX) != 0)
                _exit(1);
        }
        (void)!write(locked[1], "l", 1);
        char byte;
        (void)!read(release[0], &byte, 1);  // returns at EOF: the test is done
        _exit(0);
    }
    close(locked[1]);
    close(release[0]);
    char byte;
    ASSERT_EQ(read(locked[0], &byte, 1), 1) << "the holder could not take the locks";

    ReplyLog page;
    for (const auto& [command, word] : std::vector<std::pair<std::string, std::string>>{
             {"quillV1 newSid sid-2", "newSid"},
             {"quillV1 syncNews tag00001 tag00003 synced", "syncNews"},
             {"quillV1 syncNewsForce tag00004 forced", "syncNewsForce"},
             {"quillV1 syncLatest abc tag00002 tag00005 synced", "syncLatest"},
             {"quillV1 syncLatestForce abc tag00006 forced", "syncLatestForce"}})
        EXPECT_EQ(page.send(command), std::vector<std::string>{"quillV1 " + word + "Failed busy"});
    EXPECT_EQ(snapshot(home), before);
    EXPECT_EQ(page.send("quillV1 init abc"),
              (std::vector<std::string>{"quillV1 initSid sid-1", "quillV1 initNews tag00001 news",
                                        "quillV1 initLatest tag00002 latest",
                                        "quillV1 initDone "}));

    close(release[1]);
    int status = 0;
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(locked[0]);
    EXPECT_EQ(page.send("quillV1 syncNews tag00001 tag00003 synced"), std::vector<std::string>{});
    EXPECT_EQ(read_file(news_path()), "tag00003 synced");
}

}  // namespace
