// A loopback HTTPS peer for the installed-tree test: listens on 127.0.0.1 (a free port, printed as
// "listening on 127.0.0.1:<port>"), answers every request with one fixed body, and prints one line per
// connection: "request: <request line>" or "handshake failed: <OpenSSL's reason>". Built for the target
// architecture from Debian's static OpenSSL, so a 32-bit tree tests itself.
//
//   https_peer <certificate.pem> <key.pem> <body> <seconds> [tls1.1|weak]
//
// "tls1.1" makes it a peer that speaks TLS 1.1 and nothing newer, as an outdated web server does; "weak"
// lets it present a certificate that OpenSSL's own defaults refuse (a short key, a SHA-1 signature).
// Stops by itself after <seconds>, or after 16 connections.
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

const int MAX_CONNECTIONS = 16;
const int IO_TIMEOUT_MS = 5000;
const size_t MAX_REQUEST = 64 * 1024;

std::string SslError()
{
    char text[256] = "unknown";
    unsigned long code = ERR_get_error();
    if (code != 0)
        ERR_error_string_n(code, text, sizeof(text));
    ERR_clear_error();
    return text;
}

// Reads the head and the Content-Length body of one request; false when the client goes away first.
bool ReadRequest(SSL* ssl, std::string& request)
{
    char buffer[4096];
    size_t headEnd = std::string::npos;
    size_t wanted = 0;
    while (request.size() < MAX_REQUEST)
    {
        if (headEnd != std::string::npos && request.size() >= headEnd + 4 + wanted)
            return true;
        int got = SSL_read(ssl, buffer, sizeof(buffer));
        if (got <= 0)
            return false;
        request.append(buffer, static_cast<size_t>(got));
        if (headEnd == std::string::npos && (headEnd = request.find("\r\n\r\n")) != std::string::npos)
        {
            const char* length = strcasestr(request.c_str(), "\r\nContent-Length:");
            if (length && length < request.c_str() + headEnd)
                wanted = std::strtoul(length + 17, nullptr, 10);
        }
    }
    return false;
}

void Serve(SSL_CTX* context, int client, const std::string& body)
{
    timeval timeout = {IO_TIMEOUT_MS / 1000, 0};
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
    SSL* ssl = SSL_new(context);
    SSL_set_fd(ssl, client);
    std::string request;
    if (SSL_accept(ssl) != 1)
        std::printf("handshake failed: %s\n", SslError().c_str());
    else if (!ReadRequest(ssl, request))
        std::printf("request incomplete\n");
    else
    {
        std::printf("request: %s\n", request.substr(0, request.find("\r\n")).c_str());
        const std::string answer =
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nConnection: close\r\n\r\n" + body;
        SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
        SSL_shutdown(ssl);
    }
    std::fflush(stdout);
    SSL_free(ssl);
    close(client);
}

} // namespace

int main(int argc, char** argv)
{
    const bool tls11 = argc == 6 && std::strcmp(argv[5], "tls1.1") == 0;
    const bool weak = argc == 6 && std::strcmp(argv[5], "weak") == 0;
    if (argc != 5 && !tls11 && !weak)
    {
        std::fprintf(stderr, "usage: https_peer <certificate.pem> <key.pem> <body> <seconds> [tls1.1|weak]\n");
        return 2;
    }
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (context && weak)
        SSL_CTX_set_security_level(context, 0);
    if (!context || SSL_CTX_use_certificate_chain_file(context, argv[1]) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, argv[2], SSL_FILETYPE_PEM) != 1)
    {
        std::fprintf(stderr, "https_peer: cannot load the certificate or key: %s\n", SslError().c_str());
        return 1;
    }
    // OpenSSL 3 allows TLS 1.1 only at security level 0.
    if (tls11 && (SSL_CTX_set_min_proto_version(context, TLS1_1_VERSION) != 1 ||
                  SSL_CTX_set_max_proto_version(context, TLS1_1_VERSION) != 1 ||
                  SSL_CTX_set_cipher_list(context, "DEFAULT:@SECLEVEL=0") != 1))
    {
        std::fprintf(stderr, "https_peer: cannot restrict the peer to TLS 1.1: %s\n", SslError().c_str());
        return 1;
    }
    const std::string body = argv[3];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[4]));

    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(listener, 8) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    {
        std::perror("https_peer: listen");
        return 1;
    }
    std::printf("listening on 127.0.0.1:%d\n", ntohs(address.sin_port));
    std::fflush(stdout);

    for (int served = 0; served < MAX_CONNECTIONS;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd wait = {listener, POLLIN, 0};
        if (poll(&wait, 1, static_cast<int>(left.count())) <= 0)
            continue;
        int client = accept(listener, nullptr, nullptr);
        if (client < 0)
            continue;
        Serve(context, client, body);
        ++served;
    }
    close(listener);
    SSL_CTX_free(context);
    return 0;
}
