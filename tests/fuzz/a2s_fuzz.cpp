// Server queries over the real UDP socket of the simulated server, with the plugin loaded (its datagram
// screen in the receive path, its variables in the rules, its tags in the information). A query the
// server answers with a challenge is sent again carrying that challenge, so inputs reach the answers.
// Every answer must be a well-formed datagram of the query protocol that fits the network.
// Input: datagrams, each a chunk (two bytes of length, then the bytes).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <vector>

#include "fuzz_check.h"
#include "sim_host.h"

namespace
{
int g_socket = -1;
sockaddr_in g_server{};
// Largest datagram an answer may be: a whole answer or one part of a split one.
const size_t MAX_ANSWER_DATAGRAM = 1400;

// The parts of each split answer in one batch: every part of its id there once, numbered within its
// count, and together one connectionless answer.
void CheckSplitAnswers(const std::vector<std::string>& answers)
{
    std::map<std::string, std::map<int, std::string>> parts; // id -> number -> payload
    std::map<std::string, int> counts;
    for (const std::string& answer : answers)
    {
        if (answer.compare(0, 4, "\xFE\xFF\xFF\xFF") != 0)
            continue;
        FUZZ_CHECK(answer.size() > 12, "a part of a split answer has its header and some payload");
        const std::string id = answer.substr(4, 4);
        const int count = static_cast<unsigned char>(answer[8]);
        const int number = static_cast<unsigned char>(answer[9]);
        FUZZ_CHECK(count >= 2 && number < count, "a part is numbered within its answer's count");
        FUZZ_CHECK(counts.emplace(id, count).first->second == count,
                   "the parts of an answer agree on their count");
        FUZZ_CHECK(parts[id].emplace(number, answer.substr(12)).second, "each part of an answer comes once");
    }
    for (const auto& answer : parts)
    {
        FUZZ_CHECK(static_cast<int>(answer.second.size()) == counts[answer.first],
                   "every part of an answer comes");
        FUZZ_CHECK(answer.second.begin()->second.compare(0, 4, "\xFF\xFF\xFF\xFF") == 0,
                   "a split answer is one connectionless answer");
    }
}

// Every datagram that came back: each one checked, challenges kept.
std::vector<std::string> Answers()
{
    std::vector<std::string> answers;
    char buffer[65536];
    for (;;)
    {
        const ssize_t n = recv(g_socket, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (n < 0)
            break;
        const std::string answer(buffer, static_cast<size_t>(n));
        FUZZ_CHECK(answer.size() >= 5 && answer.size() <= MAX_ANSWER_DATAGRAM, "an answer fits one datagram");
        FUZZ_CHECK(answer.compare(0, 4, "\xFF\xFF\xFF\xFF") == 0 ||
                       answer.compare(0, 4, "\xFE\xFF\xFF\xFF") == 0,
                   "an answer is a whole or a split connectionless datagram");
        answers.push_back(answer);
    }
    CheckSplitAnswers(answers);
    return answers;
}

std::vector<std::string> Ask(const std::string& datagram)
{
    sendto(g_socket, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&g_server),
           sizeof(g_server));
    fuzz::Server().Engine().RunFrame(false);
    return Answers();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::HostOptions options;
    options.plugin = sim::TesmarPluginPath();
    options.maxPlayers = 64;
    sim::TestServer& s = fuzz::StartServer(options, argc, argv);
    int alice = 0;
    fuzz::EnsurePlayer(alice, "alice", 2);
    s.AddBot("bot", 3);
    // A full server of long names, as leagues' players wear them (clan tags, UTF-8, quotes): the players
    // answer no longer fits one datagram and is split.
    const char* const NAMES[] = {"[CLAN] Somebody with a long nam",
                                 "\xC3\x9C\xC3\xB1\xC3\xAF\xC3\xA7\xC3\xB8"
                                 "d\xC3\xA9 "
                                 "\xE2\x9C\x93 player name here",
                                 "\"quoted\" <tag> name; with stuff"};
    for (int i = 0; i + 3 <= s.Engine().Clients().MaxClients(); ++i)
    {
        const std::string name = std::string(NAMES[i % 3]).substr(0, 29) + std::to_string(i);
        if (i % 2)
            s.AddBot(name, 2 + i % 2);
        else
            s.Connect(name, "STEAM_0:0:" + std::to_string(1000 + i), 2 + i % 2);
    }
    g_socket = socket(AF_INET, SOCK_DGRAM, 0);
    g_server.sin_family = AF_INET;
    g_server.sin_port = htons(static_cast<uint16_t>(s.Engine().Net().Port()));
    g_server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    FUZZ_CHECK(g_socket >= 0, "a client socket");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input input(data, size);
    while (!input.Empty())
    {
        const std::string datagram = input.Chunk(2048);
        for (const std::string& answer : Ask(datagram))
        {
            // A challenge: the same query again with it in place of the last four bytes (or behind).
            if (answer.size() != 9 || answer[4] != 'A' || datagram.size() < 5)
                continue;
            const std::string base =
                datagram.size() >= 9 ? datagram.substr(0, datagram.size() - 4) : datagram;
            Ask(base + answer.substr(5));
        }
    }
    return 0;
}
