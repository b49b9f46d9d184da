/* The golden vector: per voice, preference settings and blocks of rendered
 * values with the build-buffer values the filter must leave, kept in a text
 * file that the 64-bit Linux build wrote once and every build replays. */
#ifndef RINGMOD_TEST_GOLDEN_VECTOR_H
#define RINGMOD_TEST_GOLDEN_VECTOR_H

#include <cstdint>
#include <string>
#include <vector>

#include "module_entries.h"

enum golden_step_kind {
    GOLDEN_SET,      /* set a preference, read back what was stored */
    GOLDEN_ADVANCE,  /* process blocks of silence: the frame counter runs on */
    GOLDEN_BLOCK     /* process one block and compare the build buffer */
};

struct golden_step {
    golden_step_kind kind = GOLDEN_SET;
    int32_t token = 0;          /* SET: preference token */
    uint32_t value_bits = 0;    /* SET: the float given, as bits */
    uint32_t stored_bits = 0;   /* SET: the attribute read back afterwards */
    uint64_t frames = 0;        /* ADVANCE: frames of silence */
    std::vector<int32_t> in;    /* BLOCK: what the mix operation renders */
    std::vector<int32_t> dest;  /* BLOCK: the build buffer before */
    std::vector<int32_t> out;   /* BLOCK: the build buffer after */
};

struct golden_voice {
    std::string name;
    int32_t rate = 0;
    bool stereo = false;
    std::vector<golden_step> steps;
};

/* Reads a golden vector file; false with a one-sentence reason on failure. */
bool golden_read(const std::string &path, std::vector<golden_voice> *voices, std::string *error);

/* Writes a golden vector file (through a temporary file, renamed at the end);
 * false with a reason on failure. */
bool golden_write(const std::string &path, const std::vector<golden_voice> &voices, std::string *error);

/* Runs one voice through the module on a fresh host driver and filter state:
 * fills every SET step's stored_bits and every BLOCK step's out with what the
 * module did. False with a reason if the module misbehaved (a null state, a
 * cursor that did not advance by the rendered values). */
bool golden_replay(const filter_entries &fn, golden_voice *voice, std::string *error);

#endif
