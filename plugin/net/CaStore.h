#pragma once
// The certificates HTTPS peers are verified against: the host's CA store, found once at load. The
// module's TLS library has no default store, so the plugin finds it as the host's OpenSSL clients do:
// SSL_CERT_FILE and SSL_CERT_DIR from the server's environment when set, otherwise the first CA bundle
// in the usual places of Debian and Ubuntu, Red Hat and Fedora, SUSE and Alpine. A transfer with no store
// trusts nothing, so every HTTPS peer is refused; the log says so at load.
#include <functional>
#include <string>

class CaStore
{
public:
    // The value of an environment variable (null when unset), and whether a path is a readable file
    // (isFile) or a directory (!isFile).
    using Environment = std::function<const char*(const char* name)>;
    using PathCheck = std::function<bool(const std::string& path, bool isFile)>;

    // The bundles looked for when the environment names no store, in order.
    static const char* const BUNDLES[];

    // Finds the store of this host and logs (echoed to the console) what is wrong with it, if anything.
    void Locate();
    // Finds the store through the given lookups; returns the problem as a log line ("" when there is
    // none). Tests give their own environment and file system.
    std::string Locate(const Environment& environment, const PathCheck& exists);

    // The CA bundle and the directory of hashed certificates to hand the TLS library; "" for none.
    const std::string& File() const { return m_file; }
    const std::string& Directory() const { return m_directory; }

private:
    std::string m_file;
    std::string m_directory;
};
