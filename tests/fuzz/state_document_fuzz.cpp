// libFuzzer target: any bytes as a state blob. A read either fails with
// EINVAL or ENOMEM and leaves nothing allocated, or gives a document that,
// written again, reads back to the same entries.
//
// Entries with equal keys come back in reverse order on every round trip (a
// new equal key is inserted before the ones already there), so entries are
// compared as sorted lists: the same keys, each with the same values.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "state/state_document.h"
#include "tests/state/state_test_util.h"

namespace {

void require(bool condition)
{
    if (!condition) __builtin_trap();
}

Entries sorted_entries(const KeyValueMap* map)
{
    Entries entries = entries_of(map);
    std::sort(entries.begin(), entries.end());
    return entries;
}

bool same_entries(const KeyValueMap* a, const KeyValueMap* b)
{
    return sorted_entries(a) == sorted_entries(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    StateDocument document = {};
    errno = 0;
    if (state_document_read(&document, data, size) != 0) {
        require(errno == EINVAL || errno == ENOMEM);
        require(!document.info && !document.parameters);
        return 0;
    }

    size_t blob_size = 0;
    uint8_t* blob = state_document_write(&document, &blob_size);
    if (blob) {
        StateDocument again = {};
        require(state_document_read(&again, blob, blob_size) == 0);
        require(same_entries(again.info, document.info));
        require(same_entries(again.parameters, document.parameters));
        state_document_free(&again);
        free(blob);
    }
    state_document_free(&document);
    return 0;
}
