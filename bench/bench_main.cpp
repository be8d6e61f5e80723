// make bench: nanoseconds per frame of this plugin in four scenarios and of
// the peer wahs, all through the same lilv host code, on the same input,
// interleaved round by round so that a slow spell of the machine hits all
// of them; and the floor, three bare filter ticks. Medians of the rounds.
//   murmel_bench [--frames N] [--rounds R] [--instructions FILE]   the
//                              table; FILE holds bench/callgrind-counts'
//                              output, whose counts then stand beside the times
//   murmel_bench --callgrind a|b|c|d|e|gx [--block N]   one scenario, or the
//                              peer gxautowah (block 256 by default), for
//                              bench/callgrind-counts

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "bench/floor_kernel.h"
#include "bench/lv2_host.h"
#include "bench/scenarios.h"
#include "engine/fp_mode.h"

namespace {

// Each size divides 4096 and so INPUT_FRAMES too, which keeps a block that starts at a multiple of
// its size from reading past the end of the input. print_tables relies on 1024 being at index 3.
constexpr uint32_t BLOCK_SIZES[] = {16, 64, 256, 1024, 4096};
constexpr size_t BLOCK_COUNT = std::size(BLOCK_SIZES);
constexpr uint32_t INPUT_FRAMES = 48 * 4096;  // 4.1 s, whole blocks of every size
// Half of INPUT_FRAMES: a --block value that divides this, as main demands, also divides the
// input, so its blocks stay inside it.
constexpr uint32_t CALLGRIND_FRAMES = 98304;  // whole blocks of every size

struct Peer {
    const char* name;
    const char* uri;
};

// The first entry has a special part: it carries the gx count key, is what run_callgrind runs for
// gx, and is the peer our scenarios are divided by.
const Peer peers[] = {
    {"gxautowah#autowah", "http://guitarix.sourceforge.net/plugins/gxautowah#autowah"},
    {"gx_colwah", "http://guitarix.sourceforge.net/plugins/gx_colwah_#_colwah_"},
    {"fomp autowah", "http://drobilla.net/plugins/fomp/autowah"},
    {"mda RezFilter (stereo)", "http://drobilla.net/plugins/mda/RezFilter"},
    {"Calf EnvelopeFilter (stereo)", "http://calf.sourceforge.net/plugins/EnvelopeFilter"},
};

// The order matters: run_callgrind picks an entry by letter with a at index 0, run_table takes
// index 3 for the position events, and print_tables expects these as subjects 1 to 5.
const ScenarioKind our_scenarios[] = {ScenarioKind::PedalStill, ScenarioKind::LfoFast,
                                      ScenarioKind::EnvelopeMoving, ScenarioKind::SyncEveryBlock,
                                      ScenarioKind::PedalPinned};

// One block of `n` frames starting at input frame `frame`.
using BlockRun = std::function<void(const float* in, uint32_t n, uint64_t frame)>;

// One row of the table. Each block size has its own runner with its own state, and its own list of
// times, one per round.
struct Subject {
    std::string name;
    std::string short_name;  // for the ratio rows
    std::string count_key;   // its row in bench/callgrind-counts' table: a..e or gx
    BlockRun run[BLOCK_COUNT];  // empty: not available here
    std::vector<double> ns[BLOCK_COUNT];
};

std::vector<std::pair<std::string, float>> our_controls(const Scenario& s)
{
    std::vector<std::pair<std::string, float>> c;
    for (const auto& [id, value] : s.parameters) c.emplace_back(parameter_names[id], value);
    return c;
}

// The returned function shares ownership of the instance but holds only a plain pointer to the
// scenario, which must outlive it. A null scenario means no position events. An instance that
// failed to start gives an empty function, so callers test it before use.
BlockRun plugin_runner(std::shared_ptr<Lv2Instance> instance, const Scenario* s)
{
    if (!instance->ok()) return {};
    return [instance, s](const float* in, uint32_t n, uint64_t frame) {
        if (s && s->position_every_block) {
            const TimeInfo t = scenario_time(*s, frame);
            instance->run(in, n, &t);
        } else {
            instance->run(in, n, nullptr);
        }
    };
}

// Copies of the function share one kernel, so the filter states carry on from block to block. The
// output holds `block` frames; n must not be larger.
BlockRun floor_runner(uint32_t block)
{
    auto kernel = std::make_shared<FloorKernel>(floor_kernel_make());
    auto out = std::make_shared<std::vector<float>>(block);
    return [kernel, out](const float* in, uint32_t n, uint64_t) {
        const FpMode mode = fp_mode_flush_denormals();  // as the plugin's run does
        floor_kernel_block(*kernel, in, out->data(), n);
        fp_mode_restore(mode);
    };
}

// The input repeats after INPUT_FRAMES while the frame number given to the runner counts on: frame
// 196608 reads input frame 0 again. Each call restarts at frame 0, but the runner keeps the state
// the previous call left.
double run_frames(const BlockRun& run, const std::vector<float>& in, uint32_t block,
                  uint64_t frames)
{
    const auto start = std::chrono::steady_clock::now();
    for (uint64_t f = 0; f < frames; f += block) run(in.data() + f % INPUT_FRAMES, block, f);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return std::chrono::duration<double, std::nano>(elapsed).count() / static_cast<double>(frames);
}

// Sorts its own copy. An even count gives the upper of the two middle values, so {1, 2, 3, 4}
// gives 3. No times give 0, which print_row shows as n/a.
double median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string cpu_model()
{
    FILE* f = fopen("/proc/cpuinfo", "r");
    if (!f) return "unknown";
    char line[512];
    std::string model = "unknown";
    while (fgets(line, sizeof line, f)) {
        if (strncmp(line, "model name", 10) != 0) continue;
        const char* colon = strchr(line, ':');
        if (colon) model = std::string(colon + 2, strcspn(colon + 2, "\n"));
        break;
    }
    fclose(f);
    return model;
}

void print_row(const char* label, const double (&v)[BLOCK_COUNT], const char* format)
{
    printf("| %-44s |", label);
    for (double x : v) {
        // Zero stands for not measured; a difference that comes out negative also lands here.
        if (x > 0) printf(format, x); else printf("    n/a |");
    }
    printf("\n");
}

// Begins with a newline because it also ends the header row, which the callers leave open.
void print_rule()
{
    printf("\n|----------------------------------------------|");
    for (size_t b = 0; b < BLOCK_COUNT; ++b) printf("--------|");
    printf("\n");
}

// Instructions per frame by count key and block size, 0 where not counted.
using Counts = std::map<std::string, std::array<double, BLOCK_COUNT>>;

// bench/callgrind-counts' table: a header "| ... | block N | ..." and rows
// "| scenario (KEY) | count | ...".
Counts read_counts(const char* path)
{
    Counts counts;
    std::ifstream file(path);
    std::string line;
    std::vector<int> column_block;  // index into BLOCK_SIZES, or -1
    while (std::getline(file, line)) {
        std::vector<std::string> cells;
        std::stringstream row(line);
        std::string cell;
        while (std::getline(row, cell, '|')) cells.push_back(cell);
        // The leading bar yields an empty cell 0, so the label is cell 1 and the counts start at
        // cell 2.
        if (cells.size() < 3) continue;
        if (line.find("block") != std::string::npos) {
            column_block.clear();
            for (size_t c = 2; c < cells.size(); ++c) {
                // Skips the seven characters of " block " to reach the number: " block 256 " gives
                // 256, index 2. A size not in BLOCK_SIZES becomes -1 and its column is ignored.
                const auto* at = std::find(std::begin(BLOCK_SIZES), std::end(BLOCK_SIZES),
                                           static_cast<uint32_t>(atoi(cells[c].c_str() + 7)));
                column_block.push_back(at == std::end(BLOCK_SIZES) ? -1 : at - BLOCK_SIZES);
            }
            continue;
        }
        const size_t open = cells[1].find('('), close = cells[1].find(')');
        // Passes over rows without a key in parentheses, such as the rule under a header.
        if (open == std::string::npos || close == std::string::npos) continue;
        // A new key starts with zeros, so sizes the file does not list print as n/a.
        auto& values = counts[cells[1].substr(open + 1, close - open - 1)];
        for (size_t c = 2; c < cells.size() && c - 2 < column_block.size(); ++c)
            if (column_block[c - 2] >= 0) values[column_block[c - 2]] = atof(cells[c].c_str());
    }
    return counts;
}

// Subjects: the floor, this plugin's scenarios, the peers from first_peer
// to peers_end, then the host's event writing alone.
void print_tables(const std::vector<Subject>& subjects, size_t first_peer, size_t peers_end,
                  const Counts& counts)
{
    std::vector<std::array<double, BLOCK_COUNT>> m(subjects.size());
    for (size_t s = 0; s < subjects.size(); ++s)
        for (size_t b = 0; b < BLOCK_COUNT; ++b) m[s][b] = median(subjects[s].ns[b]);

    printf("| %-44s |", "ns per frame, block size");
    for (uint32_t n : BLOCK_SIZES) printf(" %6u |", n);
    print_rule();
    for (size_t s = 0; s < subjects.size(); ++s) {
        double v[BLOCK_COUNT];
        std::copy(m[s].begin(), m[s].end(), v);
        print_row(subjects[s].name.c_str(), v, " %6.2f |");
        const auto c = counts.find(subjects[s].count_key);
        if (c == counts.end()) continue;
        std::copy(c->second.begin(), c->second.end(), v);
        print_row("  instructions per frame (callgrind)", v, " %6.1f |");
    }

    // Ratios: this plugin to the floor, its per-frame cost at each block size
    // to its cost at block 1024, each scenario to the first peer, and each
    // peer to this plugin's moving (b) and still (a) scenarios.
    printf("\n| %-44s |", "ratio, block size");
    for (uint32_t n : BLOCK_SIZES) printf(" %6u |", n);
    print_rule();
    // Calls value at once for each block size, so the lambdas below may capture the loop variable
    // by reference. They return 0 for a zero denominator, which prints as n/a.
    auto ratio_row = [&](const std::string& label, auto value) {
        double v[BLOCK_COUNT];
        for (size_t b = 0; b < BLOCK_COUNT; ++b) v[b] = value(b);
        print_row(label.c_str(), v, " %6.2f |");
    };
    for (size_t s = 1; s < first_peer; ++s)
        ratio_row(subjects[s].short_name + " / floor",
                  [&](size_t b) { return m[0][b] > 0 ? m[s][b] / m[0][b] : 0; });
    // Index 3 is block 1024. Work done once per block shows as a ratio above 1 at small sizes: 15
    // ns at block 16 against 10 ns at 1024 gives 1.5.
    for (size_t s = 1; s < first_peer; ++s)
        ratio_row(subjects[s].short_name + " / itself at 1024",
                  [&](size_t b) { return m[s][3] > 0 ? m[s][b] / m[s][3] : 0; });
    if (first_peer < subjects.size())
        for (size_t s = 1; s < first_peer; ++s)
            ratio_row(subjects[s].short_name + " / " + subjects[first_peer].short_name,
                      [&](size_t b) { return m[first_peer][b] > 0 ? m[s][b] / m[first_peer][b] : 0; });
    // The host writes (d)'s position event every block; the peers get none.
    const size_t host = peers_end, synced = 4;
    if (first_peer < peers_end && host < subjects.size())
        ratio_row(subjects[synced].short_name + " less host / " +
                      subjects[first_peer].short_name,
                  [&](size_t b) {
                      return m[first_peer][b] > 0 ? (m[synced][b] - m[host][b]) / m[first_peer][b] : 0;
                  });
    // Subject 2 is (b) and subject 1, used further down, is (a). Above 1 the peer costs more.
    for (size_t s = first_peer; s < peers_end; ++s)
        ratio_row(subjects[s].short_name + " / murmel (b)",
                  [&](size_t b) { return m[2][b] > 0 ? m[s][b] / m[2][b] : 0; });
    for (size_t s = first_peer; s < peers_end; ++s)
        ratio_row(subjects[s].short_name + " / murmel (a)",
                  [&](size_t b) { return m[1][b] > 0 ? m[s][b] / m[1][b] : 0; });
}

// Adds the subjects in the order print_tables indexes them, checks the event writing, then warms
// up and times. If our plugin is not found or the check fails, it returns 1 before timing
// anything.
int run_table(Lv2World& world, uint64_t frames, int rounds, const Counts& counts)
{
    const std::vector<float> in = bench_input(INPUT_FRAMES);
    const LilvPlugin* ours = world.plugin(PLUGIN_URI);
    if (!ours) {
        fprintf(stderr, "murmel_bench: %s not found\n", PLUGIN_URI);
        return 1;
    }
    static std::vector<Scenario> scenarios;
    // All scenarios are added before the first runner is made: runners keep pointers to the
    // elements, and a growing vector could move them.
    for (ScenarioKind k : our_scenarios) scenarios.push_back(scenario(k));

    std::vector<Subject> subjects;
    subjects.push_back({"floor (3 bare SVF ticks)", "floor", "", {}, {}});
    for (size_t b = 0; b < BLOCK_COUNT; ++b) subjects.back().run[b] = floor_runner(BLOCK_SIZES[b]);
    for (const Scenario& s : scenarios) {
        // A scenario name that starts with "(a)" gives the short name "murmel (a)" from its first
        // three characters and the count key a from index 1.
        subjects.push_back({std::string("murmel ") + s.name,
                            std::string("murmel ") + std::string(s.name, 3),
                            std::string(1, s.name[1]), {}, {}});
        // An instance's buffers are sized for one block size, so each size gets its own.
        for (size_t b = 0; b < BLOCK_COUNT; ++b)
            subjects.back().run[b] = plugin_runner(
                std::make_shared<Lv2Instance>(world, ours, BENCH_SAMPLE_RATE, BLOCK_SIZES[b],
                                              our_controls(s)),
                &s);
    }
    const size_t first_peer = subjects.size();
    for (const Peer& p : peers) {
        subjects.push_back({p.name, p.name, &p == peers ? "gx" : "", {}, {}});
        const LilvPlugin* plugin = world.plugin(p.uri);
        // A peer that is not found stays in the list with empty runners, so the indices still hold
        // and its row shows n/a.
        if (!plugin) {
            fprintf(stderr, "murmel_bench: %s is not installed\n", p.uri);
            continue;
        }
        for (size_t b = 0; b < BLOCK_COUNT; ++b)
            subjects.back().run[b] = plugin_runner(
                std::make_shared<Lv2Instance>(world, plugin, BENCH_SAMPLE_RATE, BLOCK_SIZES[b],
                                              std::vector<std::pair<std::string, float>>{}),
                nullptr);
    }

    const size_t peers_end = subjects.size();
    const Scenario& synced = scenarios[3];
    // The host writes only the values into the event it forged; what the
    // plugin gets must be what forging every block would give it.
    {
        Lv2Instance check(world, ours, BENCH_SAMPLE_RATE, 16, our_controls(synced));
        // The step is no multiple of a block size, so the 235 positions tried over 20 s also fall
        // between block starts.
        for (uint64_t f = 0; f < 20 * 48000; f += 4099) {
            // True at every fifth step from frame 0 on. Dropping the event makes the next write
            // forge it anew; the steps between overwrite the held one as long as its set of fields
            // stays the same.
            if (f % 5 == 0) check.write_events(nullptr);
            if (!check.events_as_forged(scenario_time(synced, f))) {
                fprintf(stderr, "murmel_bench: the position event written at frame %llu differs "
                                "from a forged one\n", static_cast<unsigned long long>(f));
                return 1;
            }
        }
    }
    subjects.push_back({"host: (d)'s position events alone", "host", "", {}, {}});
    for (size_t b = 0; b < BLOCK_COUNT; ++b) {
        auto instance = std::make_shared<Lv2Instance>(world, ours, BENCH_SAMPLE_RATE, BLOCK_SIZES[b],
                                                      our_controls(synced));
        // Does the same work as plugin_runner for a position event but leaves out the run call, so
        // subtracting its time from (d) takes off the host's share.
        subjects.back().run[b] = [instance, &synced](const float*, uint32_t, uint64_t frame) {
            const TimeInfo t = scenario_time(synced, frame);
            instance->write_events(&t);
        };
    }

    for (Subject& s : subjects)
        for (size_t b = 0; b < BLOCK_COUNT; ++b)
            if (s.run[b]) run_frames(s.run[b], in, BLOCK_SIZES[b], 48000);  // warm up
    for (int r = 0; r < rounds; ++r)
        for (Subject& s : subjects)
            for (size_t b = 0; b < BLOCK_COUNT; ++b)
                if (s.run[b]) s.ns[b].push_back(run_frames(s.run[b], in, BLOCK_SIZES[b], frames));

    printf("%s; 48 kHz, plucked saw input, median of %d rounds of %llu frames\n\n",
           cpu_model().c_str(), rounds, static_cast<unsigned long long>(frames));
    print_tables(subjects, first_peer, peers_end, counts);
    return 0;
}

// `which` is a scenario letter, or "gx" for the peer gxautowah with its
// defaults.
int run_callgrind(Lv2World& world, const char* which, uint32_t block)
{
    const bool peer = strcmp(which, "gx") == 0;
    // Exit status 2 is for an unknown scenario, 1 for a plugin that is missing or does not start.
    if (!peer && (strlen(which) != 1 || which[0] < 'a' || which[0] > 'e')) return 2;
    static const Scenario s = scenario(our_scenarios[peer ? 0 : which[0] - 'a']);
    const LilvPlugin* plugin = world.plugin(peer ? peers[0].uri : PLUGIN_URI);
    if (!plugin) return 1;
    auto instance = std::make_shared<Lv2Instance>(
        world, plugin, BENCH_SAMPLE_RATE, block,
        peer ? std::vector<std::pair<std::string, float>>{} : our_controls(s));
    const BlockRun run = plugin_runner(instance, peer ? nullptr : &s);
    if (!run) return 1;
    const std::vector<float> in = bench_input(INPUT_FRAMES);
    run_frames(run, in, block, 4096);
    // Switched on only after the first 4096 frames, so that the toggles in run leave the warm-up
    // alone.
    instance->count_instructions_in_run(true);
    run_frames(run, in, block, CALLGRIND_FRAMES);
    printf("%s, block %u: %u frames\n", peer ? peers[0].name : s.name, block, CALLGRIND_FRAMES);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    uint64_t frames = 960000;
    int rounds = 5;
    const char* callgrind = nullptr;
    const char* instructions = nullptr;
    uint32_t block = 256;
    // Options come as pairs of name and value. A last name without a value is ignored, as is a
    // pair with an unknown name.
    for (int i = 1; i + 1 < argc; i += 2) {
        // Rounds down to whole blocks of the largest size: 10000 becomes 8192. Below 4096 the
        // result is 0, which is refused further down.
        if (strcmp(argv[i], "--frames") == 0) frames = strtoull(argv[i + 1], nullptr, 10) / 4096 * 4096;
        else if (strcmp(argv[i], "--rounds") == 0) rounds = atoi(argv[i + 1]);
        else if (strcmp(argv[i], "--callgrind") == 0) callgrind = argv[i + 1];
        else if (strcmp(argv[i], "--instructions") == 0) instructions = argv[i + 1];
        else if (strcmp(argv[i], "--block") == 0) block = static_cast<uint32_t>(atoi(argv[i + 1]));
    }
    // The zero test must come before the remainder. Block 512 passes with 192 blocks, 1000 is
    // refused, and a negative number becomes a huge unsigned one and is refused too.
    if (frames == 0 || rounds < 1 || block == 0 || CALLGRIND_FRAMES % block != 0) return 2;
    // lilv expects the URI of a bundle directory to end in a slash.
    Lv2World world(MURMEL_BUNDLE_DIR "/");
    if (callgrind) return run_callgrind(world, callgrind, block);
    return run_table(world, frames, rounds, instructions ? read_counts(instructions) : Counts{});
}
