// Frames arrive in whatever pieces the socket gives; bodies keep every byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "editor/linux/frame.h"

namespace {

// One frame as a string that owns its bytes; the heap frame is copied by its size, since bodies
// may contain zero bytes, and then freed.
std::string build(char type, const std::string& body)
{
    const FramePart part = {body.data(), body.size()};
    size_t size = 0;
    char* frame = frame_build(type, &part, 1, &size);
    std::string bytes(frame, size);
    free(frame);
    return bytes;
}

// Feeds `bytes` in pieces of `piece` bytes and collects every whole payload.
std::vector<std::string> receive(const std::string& bytes, size_t piece, FrameResult* last)
{
    FrameBuffer buffer{};
    std::vector<std::string> payloads;
    *last = FrameResult::incomplete;
    // Stops at the first broken result, so `last` keeps it instead of being overwritten by a later
    // piece.
    for (size_t at = 0; at < bytes.size() && *last != FrameResult::broken; at += piece) {
        EXPECT_TRUE(frame_buffer_append(&buffer, bytes.data() + at, std::min(piece, bytes.size() - at)));
        char* payload;
        size_t size;
        // One piece can complete several frames, so payloads are taken until the buffer has no
        // whole one left. The result that ends this loop is what the caller sees in `last`.
        while ((*last = frame_buffer_take(&buffer, &payload, &size)) == FrameResult::frame) {
            // The payload carries a zero byte just past its size, so it can also be read as a C
            // string.
            EXPECT_EQ(payload[size], '\0');
            payloads.emplace_back(payload, size);
            free(payload);
        }
    }
    frame_buffer_free(&buffer);
    return payloads;
}

TEST(Frames, ArriveWholeWhateverThePieces)
{
    // The length is given because the literal holds a zero byte, where a plain construction would
    // stop.
    const std::string body("line\nbreak\0nul\xff", 15);
    const std::string large(100000, 'x');
    const std::string bytes = build('P', body) + build('Q', "") + build('E', large);
    const std::vector<std::string> expected = {"P" + body, "Q", "E" + large};
    // Pieces of 1 and 3 bytes split even the four-byte length, 4096 spreads the large body over
    // many pieces, and the full size delivers all three frames at once.
    for (size_t piece : {size_t{1}, size_t{3}, size_t{4096}, bytes.size()}) {
        FrameResult last;
        EXPECT_EQ(receive(bytes, piece, &last), expected) << piece;
        EXPECT_EQ(last, FrameResult::incomplete) << piece;
    }
}

TEST(Frames, EmptyOrOversizedPayloadBreaksTheStream)
{
    char oversized[4];
    put_u32(oversized, FRAME_MAX_PAYLOAD + 1);
    // A length of zero leaves no room for the type byte; the other is one above the limit. The
    // valid frame behind each must not come out, as a broken stream is not picked up again.
    for (const std::string& bytes : {std::string(4, '\0'), std::string(oversized, 4)}) {
        FrameResult last;
        EXPECT_TRUE(receive(bytes + build('Q', ""), 64, &last).empty());
        EXPECT_EQ(last, FrameResult::broken);
    }
    // The type byte counts towards the payload, so a body of exactly the maximum is already one
    // byte too long.
    const std::string too_much(FRAME_MAX_PAYLOAD, 'x');
    const FramePart part = {too_much.data(), too_much.size()};
    size_t size = 0;
    EXPECT_EQ(frame_build('E', &part, 1, &size), nullptr);
}

}  // namespace
