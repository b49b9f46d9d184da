/* Counting the allocations and lock calls of a stretch of code: this
 * program's own malloc and lock functions, which a loaded plug-in's calls
 * bind to, count while `counting` is set. Included by one file of a test
 * program. */
#ifndef RINGMOD_PLUGIN_TEST_COUNTED_CALLS_H
#define RINGMOD_PLUGIN_TEST_COUNTED_CALLS_H

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>

/* The sanitizers bring their own allocator, which these would displace. */
#if defined(__SANITIZE_ADDRESS__)
#define RINGMOD_COUNT_CALLS 0
#else
#define RINGMOD_COUNT_CALLS 1
#endif

namespace {
// The allocator and lock functions defined here stand in front of the C library's own: each passes
// through note, which adds to a counter only while the flag is set, and then forwards the call
// unchanged. A test sets the flag, runs the code it watches, clears the flag and reads the two
// totals, which nothing here resets.
std::atomic<bool> counting{false};
std::atomic<int> allocations{0};
std::atomic<int> locks{0};
}  // namespace

#if RINGMOD_COUNT_CALLS
namespace {
void note(std::atomic<int> &counter)
{
    if (counting.load(std::memory_order_relaxed))
        counter.fetch_add(1, std::memory_order_relaxed);
}

// RTLD_NEXT searches the objects after this one, so the wrapper gets the definition it hides; a
// default lookup would return the wrapper itself and recurse without end.
template <typename F>
F next_function(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
}  // namespace

extern "C" {
// glibc's internal entry points need no dlsym, which may itself allocate and so re-enter the
// wrapper that is looking up its target.
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
void __libc_free(void *);

#define RINGMOD_EXPORT __attribute__((visibility("default")))
RINGMOD_EXPORT void *malloc(size_t size)
{
    note(allocations);
    return __libc_malloc(size);
}
RINGMOD_EXPORT void *calloc(size_t count, size_t size)
{
    note(allocations);
    return __libc_calloc(count, size);
}
RINGMOD_EXPORT void *realloc(void *block, size_t size)
{
    note(allocations);
    return __libc_realloc(block, size);
}
RINGMOD_EXPORT void *aligned_alloc(size_t alignment, size_t size)
{
    note(allocations);
    return __libc_memalign(alignment, size);
}
// Failure is told by the returned value, not errno, and leaves a null pointer in *block.
RINGMOD_EXPORT int posix_memalign(void **block, size_t alignment, size_t size)
{
    note(allocations);
    *block = __libc_memalign(alignment, size);
    return *block != nullptr ? 0 : 12;
}
// Releases share the allocation counter, so one malloc and its free add two.
RINGMOD_EXPORT void free(void *block)
{
    note(allocations);
    __libc_free(block);
}
RINGMOD_EXPORT int pthread_mutex_lock(pthread_mutex_t *mutex)
{
    // Looked up on the first call, whether counted or not; later calls reuse the pointer.
    static const auto next = next_function<int (*)(pthread_mutex_t *)>("pthread_mutex_lock");
    note(locks);
    return next(mutex);
}
// Attempts are counted, including those that find the mutex busy.
RINGMOD_EXPORT int pthread_mutex_trylock(pthread_mutex_t *mutex)
{
    static const auto next = next_function<int (*)(pthread_mutex_t *)>("pthread_mutex_trylock");
    note(locks);
    return next(mutex);
}
RINGMOD_EXPORT int pthread_rwlock_rdlock(pthread_rwlock_t *lock)
{
    static const auto next = next_function<int (*)(pthread_rwlock_t *)>("pthread_rwlock_rdlock");
    note(locks);
    return next(lock);
}
RINGMOD_EXPORT int pthread_rwlock_wrlock(pthread_rwlock_t *lock)
{
    static const auto next = next_function<int (*)(pthread_rwlock_t *)>("pthread_rwlock_wrlock");
    note(locks);
    return next(lock);
}
RINGMOD_EXPORT int pthread_spin_lock(pthread_spinlock_t *lock)
{
    static const auto next = next_function<int (*)(pthread_spinlock_t *)>("pthread_spin_lock");
    note(locks);
    return next(lock);
}
}
#endif

#endif
