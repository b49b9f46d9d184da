/* Whether two names reach the same file: by device and inode, so hard links,
 * symbolic links and different spellings of one path all count. */
#ifndef RINGMOD_TOOL_SAME_FILE_H
#define RINGMOD_TOOL_SAME_FILE_H

#include <string>

/* True when both names exist and are one file, or are the same string. */
bool same_file(const std::string &a, const std::string &b);

#endif
