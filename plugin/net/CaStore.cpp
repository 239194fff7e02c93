#include "net/CaStore.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "messaging/ts_log.h"

const char* const CaStore::BUNDLES[] = {
    "/etc/ssl/certs/ca-certificates.crt",                // Debian, Ubuntu, Arch, Gentoo, Alpine
    "/etc/pki/tls/certs/ca-bundle.crt",                  // Red Hat, Fedora, CentOS
    "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem", // Red Hat 7 and later
    "/etc/ssl/ca-bundle.pem",                            // SUSE
    "/var/lib/ca-certificates/ca-bundle.pem",            // SUSE (newer)
    "/etc/ssl/cert.pem",                                 // Alpine, OpenBSD
    "/usr/lib/ssl/cert.pem",                             // OpenSSL's own default on Debian
    nullptr,
};

static bool HostPathExists(const std::string& path, bool isFile)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return false;
    if (isFile)
        return S_ISREG(info.st_mode) && access(path.c_str(), R_OK) == 0;
    return S_ISDIR(info.st_mode) && access(path.c_str(), R_OK | X_OK) == 0;
}

void CaStore::Locate()
{
    const std::string problem =
        Locate([](const char* name) -> const char* { return std::getenv(name); }, HostPathExists);
    if (!problem.empty())
        tsLog(true, "%s", problem.c_str());
}

std::string CaStore::Locate(const Environment& environment, const PathCheck& exists)
{
    m_file.clear();
    m_directory.clear();
    const char* file = environment("SSL_CERT_FILE");
    const char* directory = environment("SSL_CERT_DIR");
    std::string problem;
    // A store the admin names is used even when it cannot be read (the transfers then fail and say so):
    // falling back to another would trust what he chose not to.
    if (file && *file)
    {
        m_file = file;
        if (!exists(m_file, true))
            problem += "[Tesmar] SSL_CERT_FILE names " + m_file + ", which is not a readable file\n";
    }
    if (directory && *directory)
    {
        m_directory = directory;
        if (!exists(m_directory, false))
            problem += "[Tesmar] SSL_CERT_DIR names " + m_directory + ", which is not a readable directory\n";
    }
    if (!m_file.empty() || !m_directory.empty())
        return problem.empty() ? problem : problem + "[Tesmar] HTTPS auth hosts and updates may be refused\n";

    for (const char* const* bundle = BUNDLES; *bundle; ++bundle)
    {
        if (exists(*bundle, true))
        {
            m_file = *bundle;
            return "";
        }
    }
    problem =
        "[Tesmar] No CA certificate store found: SSL_CERT_FILE and SSL_CERT_DIR are not set and none of";
    for (const char* const* bundle = BUNDLES; *bundle; ++bundle)
        problem += std::string(" ") + *bundle;
    return problem + " exists. HTTPS auth hosts and updates are refused until the host's CA certificates "
                     "(package ca-certificates) are installed or SSL_CERT_FILE names a bundle\n";
}
