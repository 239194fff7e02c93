#pragma once
// Origin check of a downloaded module: a detached Ed25519ph signature (RFC 8032's pre-hashed form: the
// release key signs the SHA-512 of the file's bytes, base64), made with the release key whose public half
// the build fixes. A digest from the same server proves nothing against a forged answer; only this does.
// Both checks run as the bytes arrive (DownloadCheck), so no frame ever digests a whole module.
#include <cstddef>
#include <memory>
#include <string>

// True when this build carries a release public key, so updates can be installed at all.
bool HasUpdateSigningKey();
// True when the text is base64 of exactly one signature.
bool IsWellFormedSignature(const std::string& signatureBase64);

// The MD5 digest and the signature state of one download, fed with its bytes as they are written.
class DownloadCheck
{
public:
    DownloadCheck();
    ~DownloadCheck();
    DownloadCheck(const DownloadCheck&) = delete;
    DownloadCheck& operator=(const DownloadCheck&) = delete;

    // Forgets every byte added: the start of a new download.
    void Restart();
    void Add(const char* data, size_t length);
    // True when the bytes added since the restart have the digest (32 lower-case hex digits) and the
    // signature is valid for them under the build's key; false for a malformed signature or a build
    // without a key. Ends the check: Restart before the next download.
    bool Holds(const std::string& digestHex, const std::string& signatureBase64);

private:
    struct State;
    std::unique_ptr<State> m_state;
};
