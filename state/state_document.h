// The saved state as one blob: a ustar archive holding "dsp.tar", itself a
// ustar archive of "version" ("1.0"), "info.map" and "parameters.map" (both in
// the map format). Other members of either archive are allowed and ignored:
// a reader of this version has no use for them. State thread only.
//
// The document's maps refer to bytes it does not own: after a read they
// point into the blob, which must stay alive and unchanged until
// state_document_free.
#pragma once

#include <cstddef>
#include <cstdint>

#include "state/key_value_map.h"

struct StateDocument {
    KeyValueMap* info;        // entries of "info.map"
    KeyValueMap* parameters;  // entries of "parameters.map"
};

// Two empty maps; 0, or -1 when memory runs out (nothing left allocated).
int state_document_init(StateDocument* document);
// Destroys the two maps, never the bytes they point to.
void state_document_free(StateDocument* document);

// A new heap blob (the caller frees it) and its length; null on failure,
// including an empty `info` or `parameters`.
uint8_t* state_document_write(const StateDocument* document, size_t* size);

// Fills both maps from a blob, after checking that both archives are whole
// and hold the three members with a known version: 0, or -1 with errno EINVAL (malformed) or
// ENOMEM, in which case `document` is untouched and nothing needs freeing.
int state_document_read(StateDocument* document, const void* bytes, size_t size);
