/*
 * Turns a failed libcurl transfer into text an admin can read. Describe first checks whether the
 * answer ran over the size limit. Otherwise it takes libcurl's error buffer, or the table text for
 * the code when the buffer is empty, and hands it to DescribeTls. DescribeTls appends a meaning
 * when the text holds a known TLS handshake code or a certificate flag mask. DescribeStatus covers
 * transfers that completed with an HTTP status, naming a redirect's target as HttpUrl's
 * WithoutLogin gives it. The tables are constant and no state is kept between calls.
 */
#include "net/TransferError.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "util/HttpUrl.h"

namespace
{
// The TLS library's handshake failures, by the code libcurl prints as "(-0x....)", in words that say what
// to change. Only these need saying: the library's own texts for the rest are readable.
const struct
{
    // Matched as a substring with its parentheses, so "(-0x7780)" cannot match inside a longer
    // code such as "(-0x77801)".
    const char* code;
    const char* meaning;
} TLS_HANDSHAKE_ERRORS[] = {
    {"(-0x7780)",
     "the server refused the TLS handshake; it may accept only TLS 1.3, while this module speaks "
     "TLS 1.2 (with ECDHE and AES-GCM, ChaCha20-Poly1305 or AES-CBC)"},
    {"(-0x6E80)", "the server does not speak TLS 1.2, the version this module speaks"},
    {"(-0x6980)", "the server offers none of the TLS 1.2 cipher suites this module speaks (ECDHE with "
                  "AES-GCM, ChaCha20-Poly1305 or AES-CBC)"},
    {"(-0x7280)", "the server closed the connection during the TLS handshake"},
};

// The certificate checks the TLS library reports as a bit mask ("flags 0x..."), by bit.
const struct
{
    // One bit each, so a single mask can match several entries.
    unsigned long bit;
    const char* meaning;
} CERTIFICATE_FLAGS[] = {
    {0x01, "a certificate has expired"},
    {0x02, "a certificate has been revoked"},
    {0x04, "the certificate does not name the host of the URL"},
    {0x08, "the certificate is not signed by a CA this server trusts"},
    {0x40, "the server sent no certificate"},
    {0x200, "a certificate is not valid yet"},
    {0x800, "a certificate's key usage does not allow a TLS server"},
    {0x1000, "a certificate's extended key usage does not allow a TLS server"},
    {0x4000, "a certificate is signed with a hash this module refuses (SHA-1 or older)"},
    {0x8000, "a certificate is signed with a key type this module refuses"},
    {0x10000, "a certificate has a key or signature too weak for this module (an RSA key under 2048 bits, "
              "an unknown curve, or a SHA-1 signature)"},
};
// The hex digits of the mask follow this prefix directly, with nothing between.
const char* const CERTIFICATE_FLAGS_PREFIX = "Cert verify failed: flags 0x";

// The module's libcurl is built without its own texts for the codes, and some failures leave its error
// buffer empty (a URL it cannot read, headers too long): these say at least what kind of failure it was.
const struct
{
    CURLcode code;
    const char* meaning;
} CURL_CODES[] = {
    {CURLE_UNSUPPORTED_PROTOCOL, "the URL is not an http or https URL"},
    {CURLE_URL_MALFORMAT, "the URL is not valid"},
    {CURLE_COULDNT_RESOLVE_HOST, "the host name could not be resolved"},
    {CURLE_COULDNT_CONNECT, "the server could not be connected to"},
    {CURLE_WRITE_ERROR, "the answer could not be stored"},
    {CURLE_OPERATION_TIMEDOUT, "the server did not answer in time"},
    {CURLE_GOT_NOTHING, "the server closed the connection without an answer"},
    {CURLE_SEND_ERROR, "the request could not be sent"},
    {CURLE_RECV_ERROR, "the answer could not be received (its headers may be too long)"},
    {CURLE_PARTIAL_FILE, "the server closed the connection before the whole answer arrived"},
    {CURLE_SSL_CONNECT_ERROR, "the TLS handshake failed"},
    {CURLE_PEER_FAILED_VERIFICATION, "the server's certificate was refused"},
    {CURLE_SSL_CACERT_BADFILE, "the CA certificate store could not be read"},
    {CURLE_OUT_OF_MEMORY, "out of memory"},
};

// A code missing from the table still gets its number, e.g. code 47 gives "libcurl error 47"; 48
// bytes hold that prefix and any int.
std::string CodeText(CURLcode code)
{
    for (const auto& entry : CURL_CODES)
        if (entry.code == code)
            return entry.meaning;
    char text[48];
    std::snprintf(text, sizeof(text), "libcurl error %d", static_cast<int>(code));
    return text;
}

// Uses the largest unit that divides the size exactly: 3072 gives "3 KiB", 2097152 gives "2 MiB",
// but 1536 stays "1536 bytes".
std::string SizeText(size_t bytes)
{
    char text[64];
    const size_t kib = 1024;
    if (bytes >= kib * kib && bytes % (kib * kib) == 0)
        std::snprintf(text, sizeof(text), "%zu MiB", bytes / (kib * kib));
    else if (bytes >= kib && bytes % kib == 0)
        std::snprintf(text, sizeof(text), "%zu KiB", bytes / kib);
    else
        std::snprintf(text, sizeof(text), "%zu bytes", bytes);
    return text;
}

std::string DescribeTls(const std::string& text)
{
    // A handshake code returns at once, so the certificate mask is then never looked at.
    for (const auto& entry : TLS_HANDSHAKE_ERRORS)
        if (text.find(entry.code) != std::string::npos)
            return text + " (" + entry.meaning + ")";
    const size_t flagsAt = text.find(CERTIFICATE_FLAGS_PREFIX);
    if (flagsAt == std::string::npos)
        return text;
    // strtoul stops at the first non-hex character; "flags 0x0C" gives 12, which matches bits 0x04
    // and 0x08.
    const unsigned long flags =
        std::strtoul(text.c_str() + flagsAt + std::strlen(CERTIFICATE_FLAGS_PREFIX), nullptr, 16);
    std::string meanings;
    for (const auto& entry : CERTIFICATE_FLAGS)
        if (flags & entry.bit)
            meanings += (meanings.empty() ? "" : "; ") + std::string(entry.meaning);
    // A mask with no known bit leaves the text as it was.
    return meanings.empty() ? text : text + " (" + meanings + ")";
}
} // namespace

std::string TransferError::Describe(CURLcode code, const char* errorText, size_t limit, bool overLimit)
{
    // The writer stopping at the limit surfaces as a write error, so a write error counts as "too
    // large" only when overLimit says so; any other write error takes the normal path.
    if (code == CURLE_FILESIZE_EXCEEDED || (code == CURLE_WRITE_ERROR && overLimit))
        return "the answer is larger than the " + SizeText(limit) + " the plugin takes in";
    // A null or empty error buffer falls back to the code's table text.
    const std::string text = errorText && *errorText ? errorText : CodeText(code);
    return DescribeTls(text);
}

std::string TransferError::DescribeStatus(long status, const char* redirect)
{
    char text[96];
    // Only 3xx is treated as a redirect; every other status, including 1xx, 4xx and 5xx, reaches
    // the generic text, since this function does not check for 2xx itself.
    if (status >= 300 && status < 400)
    {
        std::snprintf(text, sizeof(text), "the server answered with a redirect (HTTP %ld)", status);
        // Without a usable redirect, target stays empty and " to " is left out.
        const std::string target = redirect && *redirect ? HttpUrl(redirect).WithoutLogin() : "";
        return std::string(text) + (target.empty() ? "" : " to " + target) +
               ", which is not followed: give the final address";
    }
    std::snprintf(text, sizeof(text), "the server answered HTTP %ld instead of an answer", status);
    return text;
}
