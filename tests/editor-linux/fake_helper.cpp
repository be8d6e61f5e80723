// Stands in for the web-view helper where the test is about the process and
// the frames, not the page: started by the editor side exactly like the real
// helper (a link named tovik-murmel-webview in the page directory), it
// behaves as FAKE_HELPER_MODE says and writes what it saw next to itself.
#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>

#include "editor/linux/frame.h"
#include "editor/linux/helper_protocol.h"

namespace {

std::string dir_of(const char* path)
{
    const std::string text = path;
    return text.substr(0, text.rfind('/'));
}

void send_frame(char type, uint32_t id, const std::string& body)
{
    char id_bytes[4];
    put_u32(id_bytes, id);
    const FramePart parts[] = {{id_bytes, 4}, {body.data(), body.size()}};
    size_t size = 0;
    char* frame = frame_build(type, parts, 2, &size);
    send(HELPER_SOCKET_FD, frame, size, MSG_NOSIGNAL);
    free(frame);
}

std::string u32(uint32_t value)
{
    char bytes[4];
    put_u32(bytes, value);
    return std::string(bytes, 4);
}

// Descriptors open in this process, other than the one that reads the list.
std::string open_descriptors()
{
    std::string list;
    DIR* fds = opendir("/proc/self/fd");
    while (dirent* entry = readdir(fds))
        if (entry->d_name[0] != '.' && atoi(entry->d_name) != dirfd(fds))
            list += std::string(" ") + entry->d_name;
    closedir(fds);
    return list;
}

// What a process this helper starts holds, as the web engine's would. The
// shell runs one command and no pipeline, so it holds no pipe of its own
// while ls looks; the numbers are sorted here.
std::string child_descriptors()
{
    FILE* child = popen("ls /proc/$$/fd", "r");
    std::set<int> numbers;
    int fd;
    while (child && fscanf(child, "%d", &fd) == 1) numbers.insert(fd);
    if (child) pclose(child);
    std::string list;
    for (int n : numbers) list += std::to_string(n) + " ";
    return list;
}

void report(const std::string& dir)
{
    claim_helper_socket();
    const std::string fds = open_descriptors();
    const std::string child_fds = child_descriptors();
    std::ofstream out(dir + "/report");
    out << "pid " << getpid() << "\n";
    out << "preload " << (getenv("LD_PRELOAD") ? getenv("LD_PRELOAD") : "-") << "\n";
    out << "fds" << fds << "\n";
    out << "child fds " << child_fds << "\n";
}

void serve(uint32_t id)
{
    char window[8];
    put_u64(window, 0x1000 + id);
    send_frame(FRAME_WINDOW, id, std::string(window, 8));
    send_frame(FRAME_PAGE, id, std::string("messageHandler\0m a\nb", 21));
    send_frame(FRAME_GEOMETRY, id, u32(100) + u32(200) + u32(640) + u32(480));
    send_frame(FRAME_PAGE, id, std::string("resize\0start", 12));
}

// Serves each view as it opens, echoes each script to the view it came
// from as a page message, and appends every frame received as
// "type id:body" lines, until QUIT or EOF.
bool serve_frames(const std::string& dir, const std::string& mode)
{
    std::ofstream log(dir + "/received", std::ios::binary);
    FrameBuffer buffer{};
    struct Freed {
        FrameBuffer* buffer;
        ~Freed() { frame_buffer_free(buffer); }
    } freed{&buffer};
    char chunk[65536];
    for (;;) {
        const ssize_t got = recv(HELPER_SOCKET_FD, chunk, sizeof chunk, 0);
        if (got <= 0)
            return false;
        frame_buffer_append(&buffer, chunk, static_cast<size_t>(got));
        char* payload;
        size_t size;
        while (frame_buffer_take(&buffer, &payload, &size) == FrameResult::frame) {
            const char type = payload[0];
            const uint32_t id = get_u32(payload + 1);
            const std::string body(payload + 5, size - 5);
            free(payload);
            log << type << ' ' << id << ':' << body << '\n' << std::flush;
            if (type == FRAME_OPEN && mode == "wrong-first-frame")
                send_frame(FRAME_PAGE, id, std::string("host\0x", 6));
            else if (type == FRAME_OPEN)
                serve(id);
            else if (type == FRAME_EVALUATE)
                send_frame(FRAME_PAGE, id, "messageHandler" + std::string(1, '\0') + body);
            else if (type == FRAME_QUIT)
                return true;
        }
    }
}

}  // namespace

int main(int, char** argv)
{
    const std::string dir = dir_of(argv[0]);
    const std::string mode = getenv("FAKE_HELPER_MODE") ? getenv("FAKE_HELPER_MODE") : "";
    report(dir);
    if (mode == "exit")
        return 3;
    if (mode == "silent")
        pause();
    if (mode == "stubborn")
        signal(SIGTERM, SIG_IGN);
    const bool quit = serve_frames(dir, mode);
    if (mode == "stubborn")
        pause();
    return quit ? 0 : 1;
}
