#pragma once
// Origin check of a downloaded module: a detached Ed25519 signature (base64) of the file's bytes, made
// with the release key whose public half the build fixes. A digest from the same server proves nothing
// against a forged answer; only this does.
#include <string>

// True when this build carries a release public key, so updates can be installed at all.
bool HasUpdateSigningKey();
// True when the text is base64 of exactly one signature.
bool IsWellFormedSignature(const std::string& signatureBase64);
// The bytes of a downloaded module, read once for both its digest and its signature; false for an
// unreadable file or one over the download limit.
bool ReadDownloadedModule(const std::string& path, std::string& bytes);
// True when the signature is valid for the bytes under the build's key; false for a malformed signature
// or a build without a key.
bool VerifyUpdateSignature(const std::string& bytes, const std::string& signatureBase64);
