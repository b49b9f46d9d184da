/* A libFuzzer target for the module: each input is decoded into a sequence of
 * calls through the module's registered tables, and every result is checked
 * against a model of the filter kept here.
 *
 * Input: a stream of operations, each one byte (taken modulo OP_COUNT)
 * followed by its arguments; a read past the end gives zeros, so every input
 * decodes. Operations: open or close a filter driver (any output rate, 0
 * included), open or close a voice on an open driver, set a preference from
 * a raw 32-bit pattern (or one of the patterns at the limits), read an
 * attribute, process a block (any span: negative, zero, odd, up to almost
 * twice the scratch area; either flag; a mix operation that renders short,
 * odd, exactly to the end, claims more than its window or moves its cursor
 * backwards), refuse one of the next module allocations, change the rounding
 * mode and the flush-to-zero and denormals-are-zero bits, start up and shut
 * down the provider, and query its attributes.
 *
 * Checks, failing with a message and an abort:
 * - every preference stored, read back and returned as the model says;
 * - every value the block adds into the build buffer equals the formula in
 *   long double (carrier angle, sine or cosine, blend, rounding in the
 *   calling thread's mode, 32-bit wrap-around), except where the blend lies
 *   within rounding distance of a rounding boundary;
 * - nothing of the host's span is written past the values rendered, and
 *   nothing outside the span: the span sits in an arena between guard pages,
 *   and the arena's other bytes are a canary pattern checked around each
 *   span and, at the end of every input, whole; the module's own blocks,
 *   the scratch area among them, lie between guard pages of the host's
 *   allocator (ZOT_mem_guard_blocks);
 * - the scratch window the mix operation receives starts zeroed and never
 *   exceeds the area;
 * - the module's live-block count follows the model after every call and is
 *   back at zero when the input has closed everything. */
#include <fenv.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_input.h"
#include "module_entries.h"
#include "ring_reference.h"

#include "zot_application_api.h"

namespace {

using namespace fuzz;

constexpr uint32_t SCRATCH_BYTES = ZOT_FILTER_SCRATCH_BYTES;
constexpr size_t DRIVER_SLOTS = 3;
constexpr size_t VOICE_SLOTS = 6;
constexpr uint32_t QUIET_BIT = 0x00400000u;

/* The host's span lives in an arena of this size with a guard page at each
 * end; a span ends where the trailing guard page starts. */
constexpr size_t ARENA_BYTES = 1u << 20;
constexpr unsigned char CANARY = 0xC3;
/* Around each span this much of the arena is checked after every block. */
constexpr size_t NEAR_SPAN_BYTES = 65536;

/* Values processed per input at most, so that an input stays quick. */
constexpr uint64_t VALUES_PER_INPUT = 400000;

/* MXCSR bits: denormals are zero, flush to zero. */
constexpr unsigned MXCSR_DAZ = 0x0040u, MXCSR_FTZ = 0x8000u;

enum op {
    OP_OPEN_DRIVER,
    OP_CLOSE_DRIVER,
    OP_OPEN_VOICE,
    OP_CLOSE_VOICE,
    OP_SET_PREFERENCE,
    OP_READ_ATTRIBUTE,
    OP_PROCESS,
    OP_PROCESS_AGAIN,
    OP_REFUSE_ALLOCATION,
    OP_FLOATING_POINT_MODE,
    OP_STARTUP,
    OP_SHUTDOWN,
    OP_PROVIDER_QUERIES,
    OP_COUNT
};

/* How the scripted mix operation leaves its cursor. */
enum render_kind { RENDER_SHORT, RENDER_TO_END, RENDER_ODD, RENDER_CLAIMS_TOO_MUCH, RENDER_BACKWARDS, RENDER_NOTHING,
                   RENDER_KINDS };


struct model_driver {
    driver_state *state;
    float rate;
    int voices;
};

struct model_voice {
    sample_state *state;
    size_t driver;
    uint32_t prefs[3]; /* freq, mode, mix as bit patterns */
    uint64_t frame;
};

/* What the module should hold. */
struct model {
    model_driver drivers[DRIVER_SLOTS];
    model_voice voices[VOICE_SLOTS];
    int open_drivers;
    bool area_live;
    int32_t fail_countdown; /* the module allocation to refuse, -1 none */
    int32_t startup_count;
    std::string error_text;
    uint64_t values_processed;
    uint8_t last_block[24]; /* the arguments of the last block, for OP_PROCESS_AGAIN */
};

/* One call of the scripted mix operation: what to do, and what it saw. */
struct mix_call {
    render_kind kind;
    uint32_t count;      /* values to write, at most the window's */
    uintptr_t extra;     /* bytes past the window (claims) or before it (backwards); odd bytes for RENDER_ODD */
    uint64_t seed;       /* the values written */
    int calls;
    intptr_t args[8];    /* a1 a2 a3 a6 a7 a8 a9 a10 as received */
    uint32_t flags;
    int32_t mmx;
    int32_t *start;
    uintptr_t window;
    uint32_t written;    /* values written */
    const char *problem; /* set when the window was not as it must be */
};

filter_entries fn;
model m;
mix_call mix;
unsigned char *arena;    /* ARENA_BYTES between two guard pages */
unsigned char *canary;   /* ARENA_BYTES of the pattern */

/* Mostly audio-sized values, some full 32-bit, some extremes. */
int32_t random_value(uint64_t &state)
{
    const uint64_t r = next_random(state);
    const int32_t low = static_cast<int32_t>(r >> 32);
    switch (r % 8) {
    case 0: return low % 1001;
    case 1: return low % 8388608;
    case 2: return low;
    case 3: return (r >> 8) % 2 ? INT32_MAX : INT32_MIN;
    case 4: return 0;
    default: return low / 4;
    }
}

/* ---- The scripted mix operation ---- */

int32_t ZOT_CALL scripted_mix(intptr_t a1, intptr_t a2, intptr_t a3, int32_t **dest, int32_t *dest_end,
                              intptr_t a6, intptr_t a7, intptr_t a8, intptr_t a9, intptr_t a10, uint32_t flags,
                              int32_t mmx_answer)
{
    mix.calls += 1;
    const intptr_t got[8] = {a1, a2, a3, a6, a7, a8, a9, a10};
    std::memcpy(mix.args, got, sizeof got);
    mix.flags = flags;
    mix.mmx = mmx_answer;
    mix.start = *dest;
    mix.window = reinterpret_cast<uintptr_t>(dest_end) - reinterpret_cast<uintptr_t>(*dest);
    mix.written = 0;
    if (mix.window > SCRATCH_BYTES) {
        mix.problem = "the window is larger than the scratch area";
        return 0;
    }
    static const unsigned char zeros[SCRATCH_BYTES] = {};
    if (std::memcmp(mix.start, zeros, mix.window) != 0) {
        mix.problem = "the window is not zero on entry";
        return 0;
    }
    const uint32_t room = static_cast<uint32_t>(mix.window / 4);
    uint32_t count = mix.kind == RENDER_TO_END ? room : mix.count < room ? mix.count : room;
    /* A cursor moved back before the window's start leaves every value
     * written at or past it, which the module relies on never to happen (it
     * clears only the bytes below the cursor): it writes nothing. */
    if (mix.kind == RENDER_NOTHING || mix.kind == RENDER_BACKWARDS)
        count = 0;
    uint64_t state = mix.seed;
    for (uint32_t i = 0; i < count; ++i)
        mix.start[i] = random_value(state);
    mix.written = count;
    uintptr_t cursor = reinterpret_cast<uintptr_t>(mix.start) + 4u * count;
    if (mix.kind == RENDER_ODD && 4u * count + mix.extra <= mix.window)
        cursor += mix.extra;
    else if (mix.kind == RENDER_CLAIMS_TOO_MUCH)
        cursor = reinterpret_cast<uintptr_t>(mix.start) + mix.window + mix.extra;
    else if (mix.kind == RENDER_BACKWARDS)
        cursor = reinterpret_cast<uintptr_t>(mix.start) - mix.extra;
    *dest = reinterpret_cast<int32_t *>(cursor);
    return 0x5A5A;
}

const mixer_ops scripted_ops = {nullptr, scripted_mix};

/* ---- The model's answers ---- */

/* What a set stores: the value clamped to the limits, compared in long
 * double (which no SSE mode touches); a NaN kept, made quiet. */
uint32_t expected_stored(int32_t token, uint32_t bits, float rate)
{
    const float value = float_of(bits);
    if (std::isnan(value))
        return bits | QUIET_BIT;
    const long double x = value;
    const long double upper = token == 0 ? static_cast<long double>(rate) * 0.5L : 1.0L;
    const long double lower = token == 0 ? 1.0L : 0.0L;
    if (x > upper)
        return bits_of(static_cast<float>(upper));
    if (x < lower)
        return bits_of(static_cast<float>(lower));
    return bits;
}

/* Distance of y to the nearest value where the rounding of the current
 * mode changes its answer: the halves in round-to-nearest, the integers in
 * the directed modes. */
long double to_rounding_boundary(long double y)
{
    if (fegetround() == FE_TONEAREST)
        return std::fabs(std::fabs(y - std::trunc(y)) - 0.5L);
    return std::fabs(y - std::round(y));
}

/* The module computes in double: its carrier within a few units in the
 * last place (more in the directed modes) and three rounded steps of the
 * blend, together far below |v| * 2^-44. */
long double tie_tolerance(int32_t v)
{
    return (std::fabs(static_cast<long double>(v)) + 1.0L) * 0x1p-44L;
}

/* ---- Checks shared by the operations ---- */

void expect_error(const char *want)
{
    const char *text = fn.error();
    const std::string got = text != nullptr ? text : "";
    if (text != nullptr && *text == '\0')
        fail("FLT_error returned an empty text instead of null");
    if (got != want)
        fail("FLT_error gives \"%s\", expected \"%s\"", got.c_str(), want);
}

void expect_live_blocks()
{
    int32_t want = m.area_live ? 1 : 0;
    want += m.open_drivers;
    for (const model_voice &v : m.voices)
        want += v.state != nullptr;
    if (ZOT_mem_live_blocks() != want)
        fail("%d live blocks, the model has %d", ZOT_mem_live_blocks(), want);
}

/* Whether the model's chosen failure falls among the `made` allocations of
 * the last call, at which one (-1 when none), and the countdown moved on. */
int32_t refused_among(int32_t made)
{
    if (m.fail_countdown < 0)
        return -1;
    if (m.fail_countdown < made) {
        const int32_t at = m.fail_countdown;
        m.fail_countdown = -1;
        return at;
    }
    m.fail_countdown -= made;
    return -1;
}

/* ---- Operations ---- */

void open_driver(byte_reader &in)
{
    const size_t slot = u8(in) % DRIVER_SLOTS;
    static const int32_t RATES[] = {44100, 48000, 8000, 22050, 96000, 192000, 1, 2, 3, 0, 11025, 768000};
    const uint8_t pick = u8(in);
    const int32_t rate = pick < 0xF0 ? RATES[pick % (sizeof RATES / sizeof RATES[0])]
                                     : static_cast<int32_t>(u32(in) & 0x7FFFFFFFu);
    const uintptr_t handle = u32(in);
    const intptr_t value_2 = static_cast<int32_t>(u32(in));
    const intptr_t value_3 = static_cast<int32_t>(u32(in));
    model_driver &d = m.drivers[slot];
    if (d.state != nullptr)
        return;
    current_op = "open driver at " + std::to_string(rate) + " Hz";
    ZOT_override_configuration_rate(rate);
    const int32_t allocations = ZOT_mem_allocation_count();
    driver_state *state = fn.open_driver(handle, value_2, value_3);
    ZOT_override_configuration_rate(-1);
    const int32_t made = ZOT_mem_allocation_count() - allocations;
    const bool needs_area = !m.area_live;
    if (made != (needs_area ? 2 : 1) && !(needs_area && made == 1 && state == nullptr))
        fail("%d allocations, expected %d", made, needs_area ? 2 : 1);
    const int32_t refused = refused_among(made);
    if (refused >= 0) {
        if (state != nullptr)
            fail("allocation %d was refused, yet the open succeeded", refused);
        /* A refused record after a fresh area leaves the area for the next open. */
        m.area_live = m.area_live || (needs_area && refused == 1);
        m.error_text = "Out of memory";
    } else {
        if (state == nullptr)
            fail("the open failed with no allocation refused");
        m.area_live = true;
        m.open_drivers += 1;
        d = model_driver{state, static_cast<float>(rate), 0};
    }
    expect_live_blocks();
}

void close_driver(byte_reader &in)
{
    model_driver &d = m.drivers[u8(in) % DRIVER_SLOTS];
    /* A host closes a driver's voices first. */
    if (d.state == nullptr || d.voices > 0)
        return;
    current_op = "close driver";
    if (fn.close_driver(d.state) != 0)
        fail("FLT_close_driver did not return 0");
    d.state = nullptr;
    m.open_drivers -= 1;
    if (m.open_drivers == 0)
        m.area_live = false;
    expect_live_blocks();
}

void open_voice(byte_reader &in)
{
    const size_t slot = u8(in) % VOICE_SLOTS;
    const size_t driver = u8(in) % DRIVER_SLOTS;
    const uintptr_t host_sample = u32(in);
    model_voice &v = m.voices[slot];
    model_driver &d = m.drivers[driver];
    if (v.state != nullptr || d.state == nullptr)
        return;
    current_op = "open voice";
    const int32_t allocations = ZOT_mem_allocation_count();
    sample_state *state = fn.open_sample(d.state, host_sample);
    const int32_t made = ZOT_mem_allocation_count() - allocations;
    if (made != 1)
        fail("%d allocations, expected 1", made);
    if (refused_among(made) >= 0) {
        if (state != nullptr)
            fail("the record was refused, yet the open succeeded");
        m.error_text = "Out of memory";
    } else {
        if (state == nullptr)
            fail("the open failed with no allocation refused");
        v = model_voice{state, driver, {0x40000000u, 0x3F800000u, 0x3F000000u}, 0};
        d.voices += 1;
    }
    expect_live_blocks();
}

void close_voice(byte_reader &in)
{
    model_voice &v = m.voices[u8(in) % VOICE_SLOTS];
    if (v.state == nullptr)
        return;
    current_op = "close voice";
    if (fn.close_sample(v.state) != 0)
        fail("FLTSMP_close_sample did not return 0");
    v.state = nullptr;
    m.drivers[v.driver].voices -= 1;
    expect_live_blocks();
}

/* Patterns at the edges: zeros, denormals, NaNs of every kind, infinities,
 * the limits and their neighbours. */
const uint32_t PATTERNS[] = {
    0x00000000u, 0x80000000u, 0x00000001u, 0x80000001u, 0x007FFFFFu, 0x807FFFFFu, 0x00800000u,
    0x7F800000u, 0xFF800000u, 0x7FC00000u, 0xFFC00000u, 0x7F800001u, 0x7FA00000u, 0xFFFFFFFFu,
    0x7FFFFFFFu, 0x3F800000u, 0x3F7FFFFFu, 0x3F800001u, 0x3F000000u, 0x40000000u, 0x46AC4400u,
    0x46AC4401u, 0x46AC43FFu, 0xBF800000u, 0x7F7FFFFFu, 0x3DCCCCCDu, 0x43DC0000u, 0x4B800000u,
};

void set_preference(byte_reader &in)
{
    model_voice &v = m.voices[u8(in) % VOICE_SLOTS];
    const uint8_t token_pick = u8(in);
    const int32_t token = token_pick < 0xF0 ? token_pick % 4 : static_cast<int32_t>(u32(in));
    const uint8_t value_pick = u8(in);
    const uint32_t bits = value_pick < 0x80 ? PATTERNS[value_pick % (sizeof PATTERNS / sizeof PATTERNS[0])] : u32(in);
    if (v.state == nullptr)
        return;
    current_op = "set preference " + std::to_string(token) + " to " + std::to_string(bits);
    const bool known = token >= 0 && token <= 2;
    /* An unknown token must not read the value: null is given then. */
    const float value = float_of(bits);
    const int32_t previous = fn.set_preference(v.state, token, known || value_pick % 2 ? &value : nullptr);
    if (!known) {
        if (previous != -1)
            fail("an unknown token gave %d", previous);
        return;
    }
    if (static_cast<uint32_t>(previous) != v.prefs[token])
        fail("the set returned %08x, the previous value was %08x", static_cast<uint32_t>(previous), v.prefs[token]);
    v.prefs[token] = expected_stored(token, bits, m.drivers[v.driver].rate);
    const uint32_t stored = static_cast<uint32_t>(fn.attribute(v.state, token));
    if (stored != v.prefs[token])
        fail("stored %08x, expected %08x", stored, v.prefs[token]);
}

void read_attribute(byte_reader &in)
{
    model_voice &v = m.voices[u8(in) % VOICE_SLOTS];
    const uint8_t token_pick = u8(in);
    const int32_t token = token_pick < 0xF0 ? token_pick % 4 : static_cast<int32_t>(u32(in));
    if (v.state == nullptr)
        return;
    current_op = "read attribute " + std::to_string(token);
    const int32_t got = fn.attribute(v.state, token);
    const int32_t want = token >= 0 && token <= 2 ? static_cast<int32_t>(v.prefs[token]) : -1;
    if (got != want)
        fail("read %08x, expected %08x", static_cast<uint32_t>(got), static_cast<uint32_t>(want));
}

/* The span of one block in bytes, as the input chooses it. */
ptrdiff_t choose_span(byte_reader &in)
{
    switch (u8(in) % 8) {
    case 0: return u8(in);
    case 1: return u16(in);
    case 2: return SCRATCH_BYTES;
    case 3: return SCRATCH_BYTES - u8(in);
    case 4: return SCRATCH_BYTES + 1 + static_cast<ptrdiff_t>(u16(in)) * 7;
    case 5: return -1 - static_cast<ptrdiff_t>(u16(in));
    case 6: return -static_cast<ptrdiff_t>(u32(in) & 0x7FFFFFFFu);
    default: return static_cast<ptrdiff_t>(u16(in) % 64) * 4 + u8(in) % 4;
    }
}

/* The arena outside [from, to) still holds the canary. */
void check_canary(const unsigned char *from, const unsigned char *to, size_t near)
{
    const unsigned char *lo = from - arena > static_cast<ptrdiff_t>(near) ? from - near : arena;
    const unsigned char *hi = static_cast<size_t>(arena + ARENA_BYTES - to) > near ? to + near : arena + ARENA_BYTES;
    if (lo < from && std::memcmp(lo, canary, static_cast<size_t>(from - lo)) != 0)
        fail("the arena before the host's span was written");
    if (to < hi && std::memcmp(to, canary, static_cast<size_t>(hi - to)) != 0)
        fail("the arena past the host's span was written");
}

void process(byte_reader &in, bool same_as_last)
{
    uint8_t args[sizeof m.last_block];
    if (same_as_last) {
        std::memcpy(args, m.last_block, sizeof args);
        args[0] = u8(in); /* another voice, the same block */
    } else {
        for (uint8_t &b : args)
            b = u8(in);
        std::memcpy(m.last_block, args, sizeof args);
    }
    byte_reader a{args, sizeof args, 0};
    model_voice &v = m.voices[u8(a) % VOICE_SLOTS];
    const uint8_t flag_pick = u8(a);
    const uint32_t flags = (flag_pick & 0x80) ? u32(a) : flag_pick & 1u;
    const bool stereo = (flags & 1u) != 0;
    mix.kind = static_cast<render_kind>(u8(a) % RENDER_KINDS);
    mix.count = u16(a);
    const uint16_t extra = u16(a);
    mix.extra = mix.kind == RENDER_ODD ? 1 + extra % 3 : extra & 0x8000 ? uintptr_t{1} << (20 + extra % 20) : extra + 1u;
    mix.seed = u32(a);
    /* The span's choice comes last: it reads from the input itself. */
    const ptrdiff_t span = choose_span(in);
    if (v.state == nullptr || m.values_processed > VALUES_PER_INPUT)
        return;
    const ptrdiff_t fitted = span > static_cast<ptrdiff_t>(ARENA_BYTES) ? ARENA_BYTES : span;
    current_op = std::string("process ") + (stereo ? "stereo" : "mono") + ", span " + std::to_string(fitted) +
                 ", render kind " + std::to_string(mix.kind) + ", count " + std::to_string(mix.count);

    /* The span ends where the trailing guard page starts. */
    const size_t whole = fitted > 0 ? (static_cast<size_t>(fitted) + 3u) & ~size_t{3} : 0;
    int32_t *const base = reinterpret_cast<int32_t *>(arena + ARENA_BYTES - (whole > 0 ? whole : 4096));
    int32_t *const end = reinterpret_cast<int32_t *>(reinterpret_cast<uintptr_t>(base) + fitted);
    const uint32_t window = fitted <= 0 ? 0 : fitted > static_cast<ptrdiff_t>(SCRATCH_BYTES) ? SCRATCH_BYTES
                                                                                          : static_cast<uint32_t>(fitted);
    /* Values the module may write: what the window holds. */
    const uint32_t room = window / 4;
    uint64_t fill = mix.seed ^ 0xB0B0B0B0ull;
    for (uint32_t i = 0; i < room; ++i)
        base[i] = random_value(fill);
    int32_t *const before = new int32_t[room > 0 ? room : 1];
    std::memcpy(before, base, 4u * room);

    intptr_t host_args[8];
    uint64_t arg_state = mix.seed;
    for (intptr_t &arg : host_args)
        arg = static_cast<intptr_t>(next_random(arg_state));
    const int32_t mmx_answer = static_cast<int32_t>(next_random(arg_state));
    ZOT_set_mmx_answer(mmx_answer);
    mix.calls = 0;
    mix.problem = nullptr;
    int32_t *cursor = base;
    const int32_t result = fn.process(v.state, host_args[0], host_args[1], host_args[2], &cursor, end,
                                      host_args[3], host_args[4], host_args[5], host_args[6], host_args[7],
                                      static_cast<intptr_t>(next_random(arg_state)), &scripted_ops, flags);
    if (result != 0)
        fail("FLTSMP_sample_process returned %d", result);
    if (mix.calls != 1)
        fail("the mix operation was called %d times", mix.calls);
    if (mix.problem != nullptr)
        fail("%s (window %zu bytes)", mix.problem, static_cast<size_t>(mix.window));
    if (mix.window != window)
        fail("a span of %td bytes gave a window of %zu, expected %u", fitted, static_cast<size_t>(mix.window), window);
    if (std::memcmp(mix.args, host_args, sizeof host_args) != 0 || mix.flags != flags || mix.mmx != mmx_answer)
        fail("the mix operation did not get the host's arguments unchanged");

    /* What the module took as rendered: the cursor's move, held to the window. */
    const intptr_t moved = reinterpret_cast<intptr_t>(cursor) - reinterpret_cast<intptr_t>(base);
    const intptr_t claimed = static_cast<intptr_t>(
        mix.kind == RENDER_CLAIMS_TOO_MUCH ? window + mix.extra
        : mix.kind == RENDER_BACKWARDS     ? -static_cast<intptr_t>(mix.extra)
                                           : 4 * static_cast<intptr_t>(mix.written) +
                                                 (mix.kind == RENDER_ODD && 4u * mix.written + mix.extra <= window
                                                      ? static_cast<intptr_t>(mix.extra)
                                                      : 0));
    const uint32_t rendered = claimed <= 0 ? 0 : claimed > static_cast<intptr_t>(window) ? window
                                                                                      : static_cast<uint32_t>(claimed);
    const uint32_t n = rendered / 4;
    if (moved != 4 * static_cast<intptr_t>(n))
        fail("the host's cursor moved %td bytes, expected %u", moved, 4 * n);

    /* Each value against the formula: the step and the shares as the
     * formula gives them in float and double, computed here in the same
     * floating-point environment as the module; angle, carrier and blend in
     * long double. */
    const float freq = float_of(v.prefs[0]);
    const float mix_share = float_of(v.prefs[2]);
    const float rate = m.drivers[v.driver].rate;
    volatile float step_v = reference_step(rate, freq);
    volatile double wet_v = static_cast<double>(mix_share);
    volatile double dry_v = static_cast<double>(static_cast<float>(1.0 - static_cast<double>(mix_share)));
    const long double step = step_v, wet = wet_v, dry = dry_v;
    const bool second_cosine = (v.prefs[1] & 0x7FFFFFFFu) != 0;
    uint64_t values = mix.seed;
    for (uint32_t i = 0; i < n; ++i) {
        const int32_t value = i < mix.written ? random_value(values) : 0;
        const uint64_t frame = v.frame + (stereo ? i / 2 : i);
        const long double angle = step * static_cast<long double>(frame);
        const bool cosine = stereo && i % 2 == 1 && second_cosine;
        const long double carrier = cosine ? std::cos(angle) : std::sin(angle);
        const long double x = value;
        const long double y = wet * (x * carrier) + dry * x;
        const int64_t k = std::isnan(y) ? 0 : static_cast<int64_t>(std::nearbyint(y));
        /* The low 32 bits of what was added, against those of k. */
        const uint32_t added = static_cast<uint32_t>(base[i]) - static_cast<uint32_t>(before[i]);
        if (added != static_cast<uint32_t>(k)) {
            /* Next to a rounding boundary the module's double may fall on
             * its other side: the integer next to k. */
            const bool neighbour = added == static_cast<uint32_t>(k + 1) || added == static_cast<uint32_t>(k - 1);
            if (!std::isnan(y) && to_rounding_boundary(y) <= tie_tolerance(value) && neighbour)
                continue;
            fail("value %u (frame %llu, %s, rendered %d): added %d, the formula gives %.6Lf (step %a, wet %a, dry %a)",
                 i, static_cast<unsigned long long>(frame), cosine ? "cosine" : "sine", value,
                 static_cast<int32_t>(added), y,
                 static_cast<double>(step), static_cast<double>(wet), static_cast<double>(dry));
        }
    }
    if (room > n && std::memcmp(base + n, before + n, 4u * (room - n)) != 0)
        fail("the span past the %u values rendered was written", n);
    delete[] before;
    check_canary(reinterpret_cast<unsigned char *>(base), reinterpret_cast<unsigned char *>(base + room),
                 NEAR_SPAN_BYTES);
    std::memset(base, CANARY, 4u * room);
    v.frame += stereo ? (n + 1) / 2 : n;
    m.values_processed += n;
    expect_live_blocks();
}

void refuse_allocation(byte_reader &in)
{
    const uint8_t pick = u8(in);
    m.fail_countdown = pick < 0xC0 ? pick % 4 : -1;
    ZOT_mem_fail_allocation(m.fail_countdown);
}

void floating_point_mode(byte_reader &in)
{
    static const int ROUNDINGS[] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};
    const uint8_t pick = u8(in);
    fesetround(ROUNDINGS[pick % 4]);
    const unsigned flush = ((pick & 4) ? MXCSR_FTZ : 0u) | ((pick & 8) ? MXCSR_DAZ : 0u);
    _mm_setcsr((_mm_getcsr() & ~(MXCSR_FTZ | MXCSR_DAZ)) | flush);
}

void default_floating_point_mode()
{
    fesetround(FE_TONEAREST);
    _mm_setcsr(_mm_getcsr() & ~(MXCSR_FTZ | MXCSR_DAZ));
}

void startup()
{
    current_op = "startup";
    const int32_t result = fn.startup();
    const int32_t want = m.startup_count > 0 ? 2 : 0;
    if (result != want)
        fail("FLT_startup returned %d, expected %d", result, want);
    m.error_text = want == 2 ? "Already started" : "";
    m.startup_count += m.startup_count < INT32_MAX;
}

void shutdown()
{
    current_op = "shutdown";
    const int32_t result = fn.shutdown();
    const int32_t want = m.startup_count > 0 ? 0 : 8;
    if (result != want)
        fail("FLT_shutdown returned %d, expected %d", result, want);
    if (want == 8)
        m.error_text = "Not initialized";
    else
        m.startup_count -= 1;
}

void provider_queries(byte_reader &in)
{
    const int32_t token = static_cast<int32_t>(u32(in));
    current_op = "provider queries";
    const intptr_t name = fn.query_attribute(ZOT_PROVIDER_NAME_TOKEN);
    if (name == 0 || std::strcmp(reinterpret_cast<const char *>(name), "Ring Modulator Filter") != 0)
        fail("the provider's name is wrong");
    if (fn.query_attribute(ZOT_PROVIDER_VERSION_TOKEN) != 256)
        fail("the provider's version is wrong");
    if (token != ZOT_PROVIDER_NAME_TOKEN && token != ZOT_PROVIDER_VERSION_TOKEN && fn.query_attribute(token) != 0)
        fail("token %d is answered", token);
    if (fn.set_provider_preference(token, &token) != -1)
        fail("a provider preference was accepted");
    for (const model_driver &d : m.drivers) {
        if (d.state != nullptr) {
            fn.premix(d.state);
            fn.postmix(d.state);
        }
    }
    expect_live_blocks();
}

/* Closes everything the input left open, releases an area a refused record
 * left behind by one more open and close, and checks that no block is left. */
void close_everything()
{
    default_floating_point_mode();
    ZOT_mem_fail_allocation(-1);
    m.fail_countdown = -1;
    current_op = "closing everything";
    for (model_voice &v : m.voices) {
        if (v.state != nullptr) {
            fn.close_sample(v.state);
            v.state = nullptr;
        }
    }
    for (model_driver &d : m.drivers) {
        if (d.state != nullptr) {
            fn.close_driver(d.state);
            d.state = nullptr;
        }
    }
    m.open_drivers = 0;
    if (m.area_live) {
        driver_state *taker = fn.open_driver(1, 0, 0);
        if (taker == nullptr)
            fail("the last open failed");
        fn.close_driver(taker);
        m.area_live = false;
    }
    if (ZOT_mem_live_blocks() != 0)
        fail("%d blocks live after everything was closed", ZOT_mem_live_blocks());
    while (m.startup_count > 0)
        shutdown();
    if (std::memcmp(arena, canary, ARENA_BYTES) != 0)
        fail("the arena outside the host's spans was written");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (ZOT_mem_guard_blocks(1) == 0) {
        std::fprintf(stderr, "module_fuzz: the host cannot guard the module's blocks\n");
        std::abort();
    }
    zot_module *module = ZOT_load_module(RINGMOD_MODULE_PATH);
    if (module == nullptr) {
        std::fprintf(stderr, "module_fuzz: %s\n", ZOT_error());
        std::abort();
    }
    /* The module stays loaded for the whole run: libFuzzer keeps counters
     * inside it. */
    const uintptr_t provider = ZOT_module_provider(module);
    const char *missing = "";
    if (!find_filter_entries(provider, &fn, &missing)) {
        std::fprintf(stderr, "module_fuzz: no entry %s: %s\n", missing, ZOT_error());
        std::abort();
    }

    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void *mapping = mmap(nullptr, ARENA_BYTES + 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED)
        std::abort();
    unsigned char *const first = static_cast<unsigned char *>(mapping);
    if (mprotect(first, page, PROT_NONE) != 0 || mprotect(first + page + ARENA_BYTES, page, PROT_NONE) != 0)
        std::abort();
    arena = first + page;
    canary = new unsigned char[ARENA_BYTES];
    std::memset(arena, CANARY, ARENA_BYTES);
    std::memset(canary, CANARY, ARENA_BYTES);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    m = model{};
    m.fail_countdown = -1;
    /* A start-up from zero empties the message an earlier input left. */
    startup();
    shutdown();
    byte_reader in{data, size, 0};
    while (in.at < in.size) {
        switch (u8(in) % OP_COUNT) {
        case OP_OPEN_DRIVER: open_driver(in); break;
        case OP_CLOSE_DRIVER: close_driver(in); break;
        case OP_OPEN_VOICE: open_voice(in); break;
        case OP_CLOSE_VOICE: close_voice(in); break;
        case OP_SET_PREFERENCE: set_preference(in); break;
        case OP_READ_ATTRIBUTE: read_attribute(in); break;
        case OP_PROCESS: process(in, false); break;
        case OP_PROCESS_AGAIN: process(in, true); break;
        case OP_REFUSE_ALLOCATION: refuse_allocation(in); break;
        case OP_FLOATING_POINT_MODE: floating_point_mode(in); break;
        case OP_STARTUP: startup(); break;
        case OP_SHUTDOWN: shutdown(); break;
        default: provider_queries(in); break;
        }
        expect_error(m.error_text.c_str());
    }
    close_everything();
    return 0;
}
