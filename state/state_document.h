// The saved state as one blob: a ustar archive holding "dsp.tar", itself a
// ustar archive of "version" ("1.0"), "info.map" and "parameters.map" (both in
// the map format). State thread only.
//
// The document's maps refer to bytes it does not own: after a read they all
// point into the blob, which must stay alive and unchanged until
// state_document_free.
#pragma once

#include <cstddef>
#include <cstdint>

#include "state/key_value_map.h"

struct StateDocument {
    KeyValueMap* info;         // entries of "info.map"
    KeyValueMap* parameters;   // entries of "parameters.map"
    KeyValueMap* extra_inner;  // other members of the inner archive, name -> contents
    KeyValueMap* extra_outer;  // other members of the outer archive, name -> contents
};

// Four empty maps; 0, or -1 when memory runs out (nothing left allocated).
int state_document_init(StateDocument* document);
// Destroys the four maps, never the bytes they point to.
void state_document_free(StateDocument* document);

// A new heap blob (the caller frees it) and its length; null on failure,
// including an empty `info` or `parameters`.
uint8_t* state_document_write(const StateDocument* document, size_t* size);

// Fills all four maps from a blob: 0, or -1 with errno EINVAL (malformed) or
// ENOMEM, in which case `document` is untouched and nothing needs freeing.
int state_document_read(StateDocument* document, const void* bytes, size_t size);
