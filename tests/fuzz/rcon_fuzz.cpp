// The remote console over a real TCP connection to the simulated server (the engine alone: an input
// that finds the password may run any console command, and the plugin's commands that reach other hosts
// stay out of reach that way). Each input is one connection, from an address of its own in 127.0.0.0/8
// so that the bans earlier inputs earned do not close it. Everything the server sends back must be
// well-formed packets.
// Input: chunks (two bytes of length, then the bytes), each sent and followed by a frame.
#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "fuzz_check.h"
#include "sim_host.h"

namespace
{
const char* const PASSWORD = "fuzz pass";
unsigned g_connections = 0;
std::string g_received;

uint32_t Le32(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
    return value;
}

// Takes what arrived and checks every complete packet: size 10 to 4096, two NULs at its end.
void Receive(int fd)
{
    char buffer[65536];
    for (ssize_t n; (n = recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT)) > 0;)
        g_received.append(buffer, static_cast<size_t>(n));
    while (g_received.size() >= 4)
    {
        const uint32_t length = Le32(g_received, 0);
        FUZZ_CHECK(length >= 10 && length <= 4096, "an answer packet's size is within the protocol's bounds");
        if (g_received.size() < 4 + length)
            break;
        FUZZ_CHECK(g_received[4 + length - 2] == '\0' && g_received[4 + length - 1] == '\0',
                   "an answer packet ends with two NULs");
        g_received.erase(0, 4 + length);
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::HostOptions options;
    options.rconPassword = PASSWORD;
    // Failure counts and bans of every address so far, and what commands leave behind.
    options.inputsPerServer = 5000;
    fuzz::StartServer(options, argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::BeginInput();
    sim::Server& engine = fuzz::Server().Engine();
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    FUZZ_CHECK(fd >= 0, "a client socket");
    ++g_connections;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(0x7F010000u | (g_connections % 0xFFFEu + 1)); // 127.1.x.y
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(engine.Rcon().Port()));
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Closed with a reset: tens of thousands of connections a minute would otherwise fill the machine
    // with connections waiting out their close.
    const linger reset{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
    // Without blocking: a connection the kernel has to retry (its queue was full for a moment) completes
    // while the server runs frames, and no signal of libFuzzer's interrupts it.
    fcntl(fd, F_SETFL, O_NONBLOCK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
        (connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof(server)) != 0 && errno != EINPROGRESS))
    {
        std::perror("connecting to the remote console");
        std::abort();
    }
    pollfd connecting{fd, POLLOUT, 0};
    for (int frame = 0; poll(&connecting, 1, 0) == 0; ++frame)
    {
        FUZZ_CHECK(frame < 1000, "the remote console accepts a connection within 1000 frames");
        engine.RunFrame(false);
        poll(&connecting, 1, 5);
    }
    g_received.clear();
    fuzz::Input input(data, size);
    while (!input.Empty())
    {
        const std::string chunk = input.Chunk(8192);
        if (send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) < 0)
            break;
        engine.RunFrame(false);
        Receive(fd);
    }
    // The verdict on a login comes a frame later.
    for (int i = 0; i < 2; ++i)
    {
        engine.RunFrame(false);
        Receive(fd);
    }
    close(fd);
    engine.RunFrame(false);
    FUZZ_CHECK(!engine.GetConsole().QuitRequested(), "nothing but quit stops the server");
    return 0;
}
