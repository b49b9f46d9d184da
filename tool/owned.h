/* An owner for a record the tool opens: it closes what it holds when it goes
 * out of scope, whatever step failed, so no run keeps a close list of its own. */
#ifndef RINGMOD_TOOL_OWNED_H
#define RINGMOD_TOOL_OWNED_H

/* `Close` is the record's own close function, which must be safe on a record
 * that never opened (close_source, close_host, discard_output, close_device,
 * end_progress). Owners are declared in the order the records open, so they
 * close in the reverse order. An owner is the record itself to every
 * function that takes one. */
template <typename T, void (*Close)(T &)> struct owned : T {
    owned() = default;
    owned(const owned &) = delete;
    owned &operator=(const owned &) = delete;
    ~owned() { Close(*this); }
};

#endif
