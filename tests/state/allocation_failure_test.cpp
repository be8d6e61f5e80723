// Every allocation the state code makes is made to fail in turn: each
// failure must come back as a failed result (ENOMEM from the readers), with
// nothing left allocated and, for restore, nothing handed over.
//
// The C allocator is replaced in this executable, so it is not built under
// the sanitizers, which bring their own.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <functional>

#include "shell/state_interface.h"
#include "state/state_document.h"
#include "tests/state/fake_host.h"

extern "C" {
// glibc's own entry points to its allocator. The replacements below forward to them, since calling
// malloc from malloc would recurse without end.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
}

namespace {

std::atomic<long> allocations_left{-1};  // -1: never refuse
// Counts blocks of the whole process, so only the difference between two readings means anything.
std::atomic<long> live_blocks{0};

// Uses up one permitted allocation per call and stays at 0, where every further call is refused:
// from 2, two calls pass and the third fails. A failed exchange reloads left, so the loop tests
// the new value. Going below 0 would switch refusal off.
bool refuse()
{
    long left = allocations_left.load();
    while (left >= 0) {
        if (left == 0) return true;
        if (allocations_left.compare_exchange_weak(left, left - 1)) return false;
    }
    return false;
}

}  // namespace

extern "C" void* malloc(size_t size)
{
    if (refuse()) {
        errno = ENOMEM;
        return nullptr;
    }
    void* p = __libc_malloc(size);
    if (p) ++live_blocks;
    return p;
}

extern "C" void* calloc(size_t count, size_t size)
{
    if (refuse()) {
        errno = ENOMEM;
        return nullptr;
    }
    void* p = __libc_calloc(count, size);
    if (p) ++live_blocks;
    return p;
}

extern "C" void* realloc(void* old, size_t size)
{
    // As the C standard requires, a refused realloc leaves the old block alone; it stays counted
    // and the caller still has to free it.
    if (refuse()) {
        errno = ENOMEM;
        return nullptr;
    }
    void* p = __libc_realloc(old, size);
    // Resizing an existing block leaves the count as it was; only realloc from null adds one.
    if (p && !old) ++live_blocks;
    return p;
}

extern "C" void free(void* p)
{
    if (p) --live_blocks;
    __libc_free(p);
}

// Formats nothing, so reporting an error cannot itself allocate while refusal is on.
int log_error(LV2_Log_Logger*, const char*, ...) { return 0; }

namespace {

// Called by each attempt right after the code under test, so that the
// test's own checks allocate freely.
void disarm() { allocations_left = -1; }

// A host store function that allocates nothing.
struct StoreCalls {
    int calls = 0;
    size_t size = 0;
    static LV2_State_Status store(LV2_State_Handle handle, uint32_t, const void*, size_t size,
                                  uint32_t, uint32_t)
    {
        auto* self = static_cast<StoreCalls*>(handle);
        ++self->calls;
        self->size = size;
        return LV2_STATE_SUCCESS;
    }
};

// Runs `attempt` with the first, second, ... allocation refused until it
// succeeds; `attempt` returns whether it succeeded and cleans up after a
// success itself. Every failure must leave no block behind.
void fail_each_allocation(const char* what, const std::function<bool()>& attempt)
{
    int failures = 0;
    // n is how many allocations pass before refusal starts. Code that makes three fails for n = 0,
    // 1 and 2 and succeeds at n = 3, which ends the loop; the bound of 1000 stops an attempt that
    // never succeeds.
    for (long n = 0; n < 1000; ++n) {
        const long before = live_blocks.load();
        errno = 0;
        allocations_left = n;
        const bool ok = attempt();
        disarm();
        if (ok) {
            // Success at n = 0 would mean that no allocation was refused and nothing was tested.
            EXPECT_GT(failures, 0) << what << " made no allocation";
            EXPECT_EQ(live_blocks.load(), before) << what << " leaked after success";
            return;
        }
        ++failures;
        EXPECT_EQ(live_blocks.load(), before) << what << " leaked with allocation " << n << " refused";
    }
    ADD_FAILURE() << what << " never succeeded";
}

class AllocationFailure : public ::testing::Test {
protected:
    void SetUp() override
    {
        Instance instance = make_instance(urids);
        StoredProperty stored;
        state_save(instance.get(), StoredProperty::store, &stored, 0, nullptr);
        blob = stored.value;
        // A tar archive consists of 512-byte blocks; 6144 is 12 of them.
        ASSERT_EQ(blob.size(), 6144u);
    }
    UridMap urids;
    Bytes blob;
};

TEST_F(AllocationFailure, Readers)
{
    const Bytes entries = mix_entry_bytes();
    fail_each_allocation("map_read", [&] {
        KeyValueMap* map = map_read(entries.data(), entries.size());
        // errno survives this call, so the check below still sees what the reader set.
        disarm();
        if (!map) {
            EXPECT_EQ(errno, ENOMEM);
        }
        // Also runs with null after a failure, so map_destroy has to accept it.
        map_destroy(map);
        return map != nullptr;
    });
    fail_each_allocation("tar_read", [&] {
        KeyValueMap* map = tar_read(blob.data(), blob.size());
        disarm();
        if (!map) {
            EXPECT_EQ(errno, ENOMEM);
        }
        map_destroy(map);
        return map != nullptr;
    });
    fail_each_allocation("state_document_read", [&] {
        StateDocument document = {};
        const bool ok = state_document_read(&document, blob.data(), blob.size()) == 0;
        disarm();
        if (!ok) {
            EXPECT_EQ(errno, ENOMEM);
            EXPECT_EQ(document.info, nullptr);
        }
        // Called after a failed read too, so the reader must leave the document in a state that
        // can be freed.
        state_document_free(&document);
        return ok;
    });
}

TEST_F(AllocationFailure, Writers)
{
    StateDocument document = {};
    // Read once before refusal starts and shared by both writers; its blocks are in both readings
    // of the count.
    ASSERT_EQ(state_document_read(&document, blob.data(), blob.size()), 0);
    fail_each_allocation("map_write", [&] {
        size_t size = 0;
        uint8_t* out = map_write(document.parameters, &size);
        disarm();
        free(out);
        return out != nullptr;
    });
    fail_each_allocation("state_document_write", [&] {
        size_t size = 0;
        uint8_t* out = state_document_write(&document, &size);
        disarm();
        if (out) {
            // An unchanged document must be written back byte for byte.
            EXPECT_EQ(Bytes(out, out + size), blob);
        }
        free(out);
        return out != nullptr;
    });
    state_document_free(&document);
    fail_each_allocation("state_document_init", [&] {
        StateDocument fresh = {};
        const bool ok = state_document_init(&fresh) == 0;
        disarm();
        state_document_free(&fresh);
        return ok;
    });
}

TEST_F(AllocationFailure, SaveAndRestore)
{
    Instance instance = make_instance(urids);
    fail_each_allocation("state_save", [&] {
        StoreCalls stored;
        const LV2_State_Status status =
            state_save(instance.get(), StoreCalls::store, &stored, 0, nullptr);
        disarm();
        // The host gets the state exactly once or, on failure, not at all.
        EXPECT_EQ(stored.calls, status == LV2_STATE_SUCCESS ? 1 : 0);
        if (stored.calls) {
            EXPECT_EQ(stored.size, 6144u);
        }
        return status == LV2_STATE_SUCCESS;
    });
    RetrievedProperty property{blob};
    fail_each_allocation("state_restore", [&] {
        // Markers, set afresh for each attempt. A restore that handed its values over before
        // failing would overwrite them, which the checks below detect.
        for (float& v : instance->pending_values) v = -1;
        instance->pending_synced = 1;
        instance->pending_restored = 0;
        const LV2_State_Status status =
            state_restore(instance.get(), RetrievedProperty::retrieve, &property, 0, nullptr);
        disarm();
        if (status != LV2_STATE_SUCCESS) {
            EXPECT_EQ(status, LV2_STATE_ERR_UNKNOWN);
            EXPECT_EQ(instance->pending_values[PARAM_MIX], -1);
            EXPECT_EQ(instance->pending_synced, 1);
            EXPECT_EQ(instance->pending_restored, 0);
        }
        return status == LV2_STATE_SUCCESS;
    });
}

}  // namespace
