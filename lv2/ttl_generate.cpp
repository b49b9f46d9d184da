/* Writes the bundle's ringmod.ttl from the plug-in instance's control table
 * and port layouts, at build time, so that the LV2 description, the LADSPA
 * descriptors and the instance cannot disagree.
 * Usage: ringmod_ttl_generate OUTPUT */
#include <cstdio>

#include "controls.h"

namespace {

// Prints a Turtle description of the mono and stereo plug-ins to the file named on the command
// line. main writes the prefixes, then write_plugin walks a port layout in order, with write_port
// choosing the form of each port and write_control spelling out a control's limits, unit,
// properties and scale points. The functions share only the open FILE and each leaves its text
// where the next one continues, so the separators between them must fit together.
const char *const PREFIXES =
    "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
    "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix time: <http://lv2plug.in/ns/ext/time#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n";

/* A float as a Turtle decimal: whole numbers with ".0", others with the
 * fewest digits (up to 9) that read back as the same float. */
void write_number(FILE *out, float value)
{
    // Whole numbers are caught first, so 24000 becomes "24000.0" without a search for digits.
    if (value == static_cast<float>(static_cast<long>(value))) {
        std::fprintf(out, "%.1f", static_cast<double>(value));
        return;
    }
    char text[48];
    // The digits are those after the point. 0.25 prints as "0.2" with one digit, which reads back
    // differently, and as "0.25" with two, which matches and ends the loop. If none matches, the
    // text with nine digits stands.
    for (int digits = 1; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*f", digits, static_cast<double>(value));
        float back = 0.0f;
        if (std::sscanf(text, "%f", &back) == 1 && back == value)
            break;
    }
    std::fprintf(out, "%s", text);
}

void write_control(FILE *out, const control_port &c, uint32_t index)
{
    std::fprintf(out, "\t\ta lv2:InputPort ,\n\t\t\tlv2:ControlPort ;\n");
    // Texts go between the quotes without escaping, so the strings in the control table must
    // contain no double quote or backslash.
    std::fprintf(out, "\t\tlv2:index %u ;\n\t\tlv2:symbol \"%s\" ;\n\t\tlv2:name \"%s\" ;\n", index, c.symbol, c.name);
    std::fprintf(out, "\t\trdfs:comment \"%s\" ;\n", c.comment);
    const bool integer = (c.flags & CONTROL_INTEGER) != 0;
    const struct {
        const char *name;
        float value;
    } limits[] = {{"default", c.fallback}, {"minimum", c.minimum}, {"maximum", c.maximum}};
    for (const auto &limit : limits) {
        std::fprintf(out, "\t\tlv2:%s ", limit.name);
        // Integer controls get plain integers: the mode's limits read 0 and 1, not 0.0 and 1.0.
        if (integer)
            std::fprintf(out, "%d", static_cast<int>(limit.value));
        else
            write_number(out, limit.value);
        std::fprintf(out, " ;\n");
    }
    if (c.unit == UNIT_HZ)
        std::fprintf(out, "\t\tunits:unit units:hz ;\n");
    else if (c.unit == UNIT_COEF)
        std::fprintf(out, "\t\tunits:unit units:coef ;\n");
    // One slot for each of the three flags tested below; a fourth property needs a larger array.
    const char *properties[3];
    int count = 0;
    if ((c.flags & CONTROL_LOGARITHMIC) != 0)
        properties[count++] = "pprops:logarithmic";
    if (integer)
        properties[count++] = "lv2:integer";
    if ((c.flags & CONTROL_ENUMERATION) != 0)
        properties[count++] = "lv2:enumeration";
    // Turtle lists several values of one property with commas and closes with a semicolon. The
    // mode gives "lv2:portProperty lv2:integer , lv2:enumeration ;", while the mix has no flags
    // and gets no such statement at all.
    for (int i = 0; i < count; ++i)
        std::fprintf(out, "%s%s", i == 0 ? "\t\tlv2:portProperty " : " ,\n\t\t\t", properties[i]);
    if (count > 0)
        std::fprintf(out, " ;\n");
    // Each point is a bracketed node of its own, joined by commas in the same way. A control
    // without points has a null array and a count of 0, so it is never read.
    for (uint32_t i = 0; i < c.point_count; ++i) {
        std::fprintf(out, "%s[\n\t\t\trdfs:label \"%s\" ;\n\t\t\trdf:value ", i == 0 ? "\t\tlv2:scalePoint " : " , ",
                     c.points[i].label);
        if (integer)
            std::fprintf(out, "%d", static_cast<int>(c.points[i].value));
        else
            write_number(out, c.points[i].value);
        std::fprintf(out, "\n\t\t]");
    }
    if (c.point_count > 0)
        std::fprintf(out, " ;\n");
}

void write_port(FILE *out, const port_entry &port, uint32_t index)
{
    switch (port.kind) {
    case PORT_CONTROL:
        write_control(out, CONTROL_PORTS[port.which], index);
        // Returns instead of breaking, since write_control has already written index, symbol and
        // name from the control table; the layout entry's own symbol and name are null for a
        // control.
        return;
    case PORT_AUDIO_IN:
    case PORT_AUDIO_OUT:
        std::fprintf(out, "\t\ta lv2:%s ,\n\t\t\tlv2:AudioPort ;\n", port.kind == PORT_AUDIO_IN ? "InputPort" : "OutputPort");
        break;
    case PORT_EVENTS:
        std::fprintf(out, "\t\ta lv2:InputPort ,\n\t\t\tatom:AtomPort ;\n");
        std::fprintf(out, "\t\tatom:bufferType atom:Sequence ;\n\t\tatom:supports time:Position ;\n");
        std::fprintf(out, "\t\tlv2:designation lv2:control ;\n\t\tlv2:portProperty lv2:connectionOptional ;\n");
        std::fprintf(out, "\t\trdfs:comment \"The host's transport, which puts the carrier on the timeline.\" ;\n");
        break;
    }
    // The index is the position in the layout, the same number the LV2 host later passes to
    // connect_port.
    std::fprintf(out, "\t\tlv2:index %u ;\n\t\tlv2:symbol \"%s\" ;\n\t\tlv2:name \"%s\" ;\n", index, port.symbol, port.name);
}

void write_plugin(FILE *out, const char *uri, const char *name, const port_layout &layout)
{
    std::fprintf(out, "\n<%s>\n\ta lv2:Plugin ,\n\t\tlv2:ModulatorPlugin ;\n\tdoap:name \"%s\" ;\n", uri, name);
    // The URID map is optional because the plug-in also loads without it and then ignores the
    // transport.
    std::fprintf(out, "\tlv2:optionalFeature lv2:hardRTCapable ,\n\t\turid:map ;\n\tlv2:port [\n");
    for (uint32_t i = 0; i < layout.count; ++i) {
        write_port(out, layout.ports[i], i);
        // Closes the current port and either opens the next or ends the plug-in's whole statement.
        // The first bracket was opened above, so a layout needs at least one port.
        std::fprintf(out, "\t]%s", i + 1 < layout.count ? " , [\n" : " .\n");
    }
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: ringmod_ttl_generate OUTPUT\n");
        return 2;
    }
    FILE *out = std::fopen(argv[1], "w");
    if (out == nullptr) {
        std::fprintf(stderr, "ringmod_ttl_generate: cannot write '%s'.\n", argv[1]);
        return 1;
    }
    std::fprintf(out, "%s", PREFIXES);
    // The URIs must equal those in the plug-in library's descriptors, or a host cannot match the
    // description to the code.
    write_plugin(out, "urn:ringmod:mono", "Ring modulator (mono)", layout_for(1));
    write_plugin(out, "urn:ringmod:stereo", "Ring modulator (stereo)", layout_for(2));
    // Buffered text may reach the disk only at this point, so a write failure can first show here.
    // The incomplete file is removed so that a build does not take it for a finished one.
    if (std::fclose(out) != 0) {
        std::fprintf(stderr, "ringmod_ttl_generate: cannot write '%s'.\n", argv[1]);
        std::remove(argv[1]);
        return 1;
    }
    return 0;
}
