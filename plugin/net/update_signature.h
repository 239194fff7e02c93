#pragma once
// Origin check of a downloaded module: a detached Ed25519 signature (base64) of the file's bytes, made
// with the release key whose public half the build fixes. A digest from the same server proves nothing
// against a forged answer; only this does.
#include <string>

// True when this build carries a release public key, so updates can be installed at all.
bool HasUpdateSigningKey();
// True when the text is base64 of exactly one signature.
bool IsWellFormedSignature(const std::string& signatureBase64);
// True when the signature is valid for the file under the build's key; false for an unreadable file,
// a file over the download limit, a malformed signature or a build without a key.
bool VerifyUpdateSignature(const std::string& path, const std::string& signatureBase64);
