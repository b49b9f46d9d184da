/* The module-wide message of the last failure: written by any failing entry,
 * handed back by FLT_error, emptied only by a start-up. Internal to the
 * module. */
#ifndef RINGMOD_ERROR_TEXT_H
#define RINGMOD_ERROR_TEXT_H

/* Copies one of the module's fixed messages (at most 15 characters) over the
 * last one. Called by an entry at the moment it fails. */
void set_error(const char *message);

/* Empties the message. Called only by a start-up that finds the provider
 * stopped. */
void clear_error();

/* The message, or null while there is none. The text lives in the module and
 * changes when a later failure or start-up writes it. */
const char *last_error();

#endif
