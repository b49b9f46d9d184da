/* Ctrl-C and termination signals: the unfinished temporary output file is
 * removed before the tool exits, so no half-written file stays behind. */
#ifndef RINGMOD_TOOL_INTERRUPT_H
#define RINGMOD_TOOL_INTERRUPT_H

/* Installs the handlers (SIGINT, SIGTERM, SIGHUP) and ignores SIGXFSZ, so a
 * file-size limit shows as a write error. Called once by main, first. */
void install_interrupt_handlers();

/* Names the file a signal must remove; the path is copied. Call with the
 * signals blocked, around the step that creates the file. */
void arm_interrupt_cleanup(const char *path);

/* Forgets the file (it was renamed or removed). Call with the signals blocked. */
void disarm_interrupt_cleanup();

/* Hold off and let through the handled signals, so creating, renaming or
 * removing the file and arming or disarming happen together. */
void block_interrupts();
void unblock_interrupts();

/* Around a wait the tool ends cleanly by itself (a write to the audio
 * device): while deferred, the first handled signal is only recorded, and a
 * second one ends the tool at once. Interrupted system calls restart. */
void defer_interrupts(bool on);

/* The signal recorded while deferred, or 0. */
int pending_interrupt();

#endif
