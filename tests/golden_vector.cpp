/* Reading, writing and replaying the golden vector (see golden_vector.h). */
#include "golden_vector.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "scripted_mix.h"
#include "zot_application_api.h"

namespace {

// This one bound serves twice: golden_read refuses a longer block, and golden_replay cuts its
// silence to it, so process is not called from here with more values than the scratch area takes.
constexpr int32_t SCRATCH_VALUES = ZOT_FILTER_SCRATCH_BYTES / 4; /* the filter's scratch area, in values */

/* Processes `count` rendered values through the filter onto a build buffer
 * of as many values; false if the cursor did not move past all of them. */
bool process(const filter_entries &fn, sample_state *sample, bool stereo, const int32_t *values, size_t count,
             int32_t *dest)
{
    // The script's address goes to the filter as an integer. The script is a local, so that
    // address is good only until this function returns.
    mix_script script;
    script.data = values;
    script.data_count = count;
    script.inspect_area = false;
    int32_t *cursor = dest;
    fn.process(sample, reinterpret_cast<intptr_t>(&script), 0, 0, &cursor, dest + count, 0, 0, 0, 0, 0, 0,
               &scripted_ops, stereo ? ZOT_FLAG_STEREO : 0u);
    // The test is for equality: a cursor that stops short and one that runs beyond the end both
    // give false.
    return cursor == dest + count;
}

// An empty vector gives the bare keyword, which read_values accepts for a count of 0.
void write_values(std::ostream &out, const char *keyword, const std::vector<int32_t> &values)
{
    out << keyword;
    for (int32_t v : values)
        out << ' ' << v;
    out << '\n';
}

// Expects the keyword to be taken off the line already. Succeeds only on exactly `count` numbers:
// one too few, one outside the int32 range or any further word gives false, and the vector may
// then be partly filled.
bool read_values(std::istringstream &line, size_t count, std::vector<int32_t> *values)
{
    values->resize(count);
    for (int32_t &v : *values)
        if (!(line >> v))
            return false;
    std::string extra;
    return !(line >> extra);
}

}  // namespace

/* Format, one record a line ('#' starts a comment line):
 *   voice NAME RATE mono|stereo
 *   set TOKEN VALUE_BITS STORED_BITS      (bits in hexadecimal)
 *   advance FRAMES
 *   block COUNT, then the lines "in ...", "dest ..." and "out ...", COUNT values each
 *   end */
bool golden_read(const std::string &path, std::vector<golden_voice> *voices, std::string *error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        *error = "cannot open the golden vector " + path;
        return false;
    }
    // Cleared only once the file is open, so a failed open leaves the caller's voices alone; a
    // later error leaves those parsed so far.
    voices->clear();
    // Points at the voice being filled, null between voices. A push_back may move the vector's
    // elements, so the pointer is taken anew after each one.
    golden_voice *voice = nullptr;
    std::string text;
    int number = 0;
    // Captures `number` by reference, so the message names the line reached at the time of the
    // call. It returns false so that callers can report and leave in one statement.
    auto fail = [&](const std::string &why) {
        *error = path + " line " + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(file, text)) {
        ++number;
        // Binary mode passes CRLF line ends through. The value lines of a block do not come by
        // here, but there the extraction skips the CR as white space.
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        std::istringstream line(text);
        std::string keyword;
        if (!(line >> keyword) || keyword[0] == '#')
            continue;
        if (keyword == "voice") {
            golden_voice v;
            std::string channels;
            // Extraction stops at white space, so a voice's name has to be a single word.
            if (!(line >> v.name >> v.rate >> channels) || (channels != "mono" && channels != "stereo"))
                return fail("a voice needs a name, a rate and mono or stereo");
            v.stereo = channels == "stereo";
            voices->push_back(v);
            voice = &voices->back();
            continue;
        }
        if (voice == nullptr)
            return fail("\"" + keyword + "\" outside a voice");
        if (keyword == "end") {
            voice = nullptr;
        } else if (keyword == "set") {
            golden_step step;
            step.kind = GOLDEN_SET;
            // std::hex comes after the token and so applies to the two bit patterns only. A value
            // of 3f800000 becomes the bits that golden_replay copies into a float as 1.0.
            if (!(line >> step.token >> std::hex >> step.value_bits >> step.stored_bits))
                return fail("set needs a token and two bit patterns");
            voice->steps.push_back(step);
        } else if (keyword == "advance") {
            golden_step step;
            step.kind = GOLDEN_ADVANCE;
            if (!(line >> step.frames))
                return fail("advance needs a frame count");
            voice->steps.push_back(step);
        } else if (keyword == "block") {
            golden_step step;
            step.kind = GOLDEN_BLOCK;
            size_t count = 0;
            // The count is checked before read_values resizes anything, so a damaged count cannot
            // ask for a huge allocation; -1 wraps to the largest size_t and is refused too. The
            // message spells the limit out, so it has to follow SCRATCH_VALUES by hand.
            if (!(line >> count) || count > static_cast<size_t>(SCRATCH_VALUES))
                return fail("block needs a count of at most 128000 values");
            const char *parts[] = {"in", "dest", "out"};
            std::vector<int32_t> *targets[] = {&step.in, &step.dest, &step.out};
            // The three lines are taken straight from the file, in this order. A blank or comment
            // line between them is an error, unlike between records.
            for (int k = 0; k < 3; ++k) {
                ++number;
                std::string part;
                if (!std::getline(file, text))
                    return fail(std::string("the block ends before its \"") + parts[k] + "\" line");
                std::istringstream values(text);
                if (!(values >> part) || part != parts[k] || !read_values(values, count, targets[k]))
                    return fail(std::string("expected \"") + parts[k] + "\" and " + std::to_string(count) + " values");
            }
            voice->steps.push_back(step);
        } else {
            return fail("unknown record \"" + keyword + "\"");
        }
    }
    if (voice != nullptr)
        return fail("the last voice has no \"end\"");
    if (voices->empty())
        return fail("no voice in the file");
    return true;
}

bool golden_write(const std::string &path, const std::vector<golden_voice> &voices, std::string *error)
{
    const std::string temporary = path + ".partial";
    {
        // The inner scope closes the stream before the rename below, as Windows does not rename a
        // file that is still open.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            *error = "cannot create " + temporary;
            return false;
        }
        out << "# Golden vector of the ring modulator filter: preferences, rendered values and the\n"
               "# build buffer before and after each block, as the 64-bit Linux build computed them.\n"
               "# Every build replays it (tests/golden_vector_test.cpp). To write it anew:\n"
               "#   cmake --build --preset release --target golden_vector_generate\n"
               "#   build/release/bin/golden_vector_generate tests/data/golden_vector.txt\n";
        for (const golden_voice &voice : voices) {
            out << "voice " << voice.name << ' ' << voice.rate << ' ' << (voice.stereo ? "stereo" : "mono") << '\n';
            for (const golden_step &step : voice.steps) {
                if (step.kind == GOLDEN_SET) {
                    // Formatted apart from the stream because std::hex would stay set on `out` and
                    // turn the decimal numbers after it into hexadecimal.
                    char bits[64];
                    std::snprintf(bits, sizeof bits, "%08x %08x", static_cast<unsigned>(step.value_bits),
                                  static_cast<unsigned>(step.stored_bits));
                    out << "set " << step.token << ' ' << bits << '\n';
                } else if (step.kind == GOLDEN_ADVANCE) {
                    out << "advance " << step.frames << '\n';
                } else {
                    // One count stands for all three lines, so `dest` and `out` must be as long as
                    // `in` for golden_read to take the block back.
                    out << "block " << step.in.size() << '\n';
                    write_values(out, "in", step.in);
                    write_values(out, "dest", step.dest);
                    write_values(out, "out", step.out);
                }
            }
            out << "end\n";
        }
        // Without the flush, a full disk might show only when the destructor closes the file,
        // where nothing reports it.
        out.flush();
        if (!out) {
            *error = "cannot write " + temporary;
            std::remove(temporary.c_str());
            return false;
        }
    }
    std::remove(path.c_str()); /* rename does not replace a file on Windows */
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        *error = "cannot rename " + temporary + " to " + path;
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

// Runs the steps in order on a newly opened driver and voice, overwriting each stored_bits and
// `out` with what this build computes. A caller that wants to compare needs its own copy of the
// recorded voice.
bool golden_replay(const filter_entries &fn, golden_voice *voice, std::string *error)
{
    zot_driver *driver = ZOT_open_driver(voice->rate, voice->stereo ? 2 : 1, 1024);
    if (driver == nullptr) {
        *error = std::string("the host could not open a driver: ") + ZOT_error();
        return false;
    }
    driver_state *state = fn.open_driver(ZOT_driver_handle(driver), 0, 0);
    sample_state *sample = state != nullptr ? fn.open_sample(state, 1) : nullptr;
    bool ok = sample != nullptr;
    if (!ok)
        *error = "the filter could not open a driver or a voice";

    /* Silence in the largest blocks the scratch area takes (whole frames). */
    const std::vector<int32_t> silence(SCRATCH_VALUES, 0);
    // Takes the output of the silent blocks; it is neither read nor cleared between them.
    std::vector<int32_t> sink(SCRATCH_VALUES, 0);
    // Counted in frames, while process counts values. With 128000 values a stereo block holds
    // 64000 frames, so an advance of 150000 runs as 64000, 64000 and 22000 frames, the last being
    // 44000 values.
    const uint64_t per_block = voice->stereo ? SCRATCH_VALUES / 2 : SCRATCH_VALUES;
    for (golden_step &step : voice->steps) {
        if (!ok)
            break;
        if (step.kind == GOLDEN_SET) {
            float value;
            static_assert(sizeof value == sizeof step.value_bits, "a preference is a 32-bit float");
            // Copying the bits hands over NaNs and negative zero exactly as recorded.
            std::memcpy(&value, &step.value_bits, sizeof value);
            fn.set_preference(sample, step.token, &value);
            // Read back after the set, so it records what the filter reports for the token, which
            // may differ from the value given.
            step.stored_bits = static_cast<uint32_t>(fn.attribute(sample, step.token));
        } else if (step.kind == GOLDEN_ADVANCE) {
            for (uint64_t left = step.frames; ok && left > 0;) {
                const uint64_t frames = left < per_block ? left : per_block;
                const size_t values = static_cast<size_t>(voice->stereo ? 2 * frames : frames);
                ok = process(fn, sample, voice->stereo, silence.data(), values, sink.data());
                left -= frames;
            }
            if (!ok)
                *error = "the cursor did not advance past a block of silence";
        } else {
            // The filter gets a buffer that already holds `dest`, and works on a copy so that the
            // step keeps its starting content.
            step.out = step.dest;
            // The sizes are compared first because process takes one count for both buffers.
            ok = step.in.size() == step.dest.size() &&
                 process(fn, sample, voice->stereo, step.in.data(), step.in.size(), step.out.data());
            if (!ok)
                *error = "the cursor did not advance past the rendered values";
        }
    }
    // Failures above also come through here, so whatever was opened is closed, in the reverse
    // order of opening.
    if (sample != nullptr)
        fn.close_sample(sample);
    if (state != nullptr)
        fn.close_driver(state);
    ZOT_close_driver(driver);
    return ok;
}
