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
#include "tests/state/state_test_util.h"

namespace {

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
