// libFuzzer target: any bytes as a state blob. A read either fails with
// EINVAL or ENOMEM and leaves nothing allocated, or gives a document that,
// written again, reads back to the same entries.

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "state/state_document.h"

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

Entries entries_of(const KeyValueMap* map)
{
    Entries out;
    map_for_each(
        map,
        [](const uint8_t* key, uint64_t key_length, const uint8_t* value, uint64_t value_length,
           void* context) {
            static_cast<Entries*>(context)->emplace_back(
                std::string(reinterpret_cast<const char*>(key), key_length),
                std::string(reinterpret_cast<const char*>(value), value_length));
            return 0;
        },
        &out);
    return out;
}

void require(bool condition)
{
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    StateDocument document = {};
    errno = 0;
    if (state_document_read(&document, data, size) != 0) {
        require(errno == EINVAL || errno == ENOMEM);
        require(!document.info && !document.parameters && !document.extra_inner &&
                !document.extra_outer);
        return 0;
    }

    size_t blob_size = 0;
    uint8_t* blob = state_document_write(&document, &blob_size);
    if (blob) {
        StateDocument again = {};
        require(state_document_read(&again, blob, blob_size) == 0);
        require(entries_of(again.info) == entries_of(document.info));
        require(entries_of(again.parameters) == entries_of(document.parameters));
        require(entries_of(again.extra_inner) == entries_of(document.extra_inner));
        require(entries_of(again.extra_outer) == entries_of(document.extra_outer));
        state_document_free(&again);
        free(blob);
    }
    state_document_free(&document);
    return 0;
}
