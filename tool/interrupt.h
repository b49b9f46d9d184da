/* Signals that would end the tool: the unfinished output is removed before the
 * tool exits, so no half-written file stays behind. */
#ifndef RINGMOD_TOOL_INTERRUPT_H
#define RINGMOD_TOOL_INTERRUPT_H

/* Installs a handler for every catchable signal whose default action ends
 * the process, and ignores SIGXFSZ, so a file-size limit shows as a write
 * error. SIGINT, SIGTERM, SIGHUP and SIGQUIT exit with 128 + the signal's number;
 * the others end the process by the same signal once the file is removed.
 * Called once by main, first. */
void install_interrupt_handlers();

/* Says that an unfinished output is open. `name` is the named file in the
 * directory `dir_fd` that a signal must remove (copied), or null for an
 * unnamed one, which vanishes by itself when the process ends. Call with the
 * signals blocked, around the step that creates the file. */
void arm_interrupt_cleanup(int dir_fd, const char *name);

/* Forgets the file (it was put in place or removed). Call with the signals blocked. */
void disarm_interrupt_cleanup();

/* Hold off and let through the asynchronous handled signals, so creating,
 * renaming or removing the file and arming or disarming happen together. */
void block_interrupts();
void unblock_interrupts();

/* With the signals blocked: whether a handled signal is waiting, so a step
 * that cannot be undone (putting the output in place) is left out and the
 * signal acts as soon as they are let through. */
bool interrupt_waiting();

/* Around work the tool ends cleanly by itself (playing on the audio
 * device): while deferred, the first SIGINT, SIGTERM, SIGHUP or SIGQUIT is only
 * recorded, and a second one ends the tool at once; other signals act as
 * always. Interrupted system calls restart. Should the work not end within
 * 0.15 s of the first signal (stuck in a call that does not return), the
 * tool ends then all the same, with the signal's exit code. Meanwhile the
 * handlers' messages go to `stderr_fd` (the real stderr while the audio
 * system's own notes are sent elsewhere). */
void defer_interrupts(bool on, int stderr_fd = 2);

/* The signal recorded while deferred, or 0. */
int pending_interrupt();

#endif
