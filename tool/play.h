/* --play: the filtered signal goes to the default audio device instead of
 * an output file. */
#ifndef RINGMOD_TOOL_PLAY_H
#define RINGMOD_TOOL_PLAY_H

#include "options.h"

/* Renders INPUT (or the demo signal) through the filter and plays it, with a
 * progress line on a terminal. Called by main in place of the file render;
 * reports any failure on stderr and returns the exit code. */
int play_input(const tool_options &options);

#endif
