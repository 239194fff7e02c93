#ifndef TESMAR_UTIL_BASE64_H
#define TESMAR_UTIL_BASE64_H

#include <string>

// Decodes base64 (RFC 4648 standard alphabet) leniently, for the lines an auth host sends. Decoding stops at
// the first "=" or the first character outside the alphabet, so trailing padding, line ends or junk do no
// harm; a pending group of two or three characters still yields its one or two bytes. Never fails: input
// that is not base64 gives whatever its leading alphabet characters decode to, possibly nothing. The result
// may hold any byte values, zero included.
std::string base64_decode(const std::string& encoded);

#endif
