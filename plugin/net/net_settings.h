#pragma once
// Addresses and the key fixed when a module is built (CMake cache settings; see the README). Each module
// links its own definitions: the installed one the release settings (".invalid" and no key unless the
// build names others), the tests' one loopback ports and a throwaway key.
extern const char TESMAR_AUTH_URL_BOE[];
extern const char TESMAR_AUTH_URL_CEVO[];
extern const char TESMAR_AUTH_URL_ECO[];
extern const char TESMAR_AUTH_URL_ESS[];
extern const char TESMAR_AUTH_URL_LNR[];
extern const char TESMAR_AUTH_URL_THESGL[];
extern const char TESMAR_UPDATEURL[];
extern const char TESMAR_UPDATEDOWNLOADURL[];
// 64 hexadecimal digits of the Ed25519 public key update modules must be signed with; empty: no updates
// are installed.
extern const char TESMAR_UPDATE_PUBLIC_KEY_HEX[];
