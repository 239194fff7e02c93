// The reference league auth host: answers the plugin's form POST (uid, game, gameIP, gamePort) from a
// roster file, in the plugin's answer format, on 127.0.0.1 only. Switches make it misbehave the ways a
// real host can, for tests and demonstrations.
//
//   tesmar-authhost --roster FILE [--port N] [--log FILE] [--exit-after SECONDS]
//                   [--mode answer|html|bad-gateway|page|empty|zero|huge|silent] [--delay-ms N] [--unknown
//                   refuse|zero]
//
// Roster lines: "<steam id> accept <line>[|<line>...]" or "<steam id> refuse <reason>"; "#" starts a
// comment; "\xNN" in a text is the byte NN (chat colours). A Steam ID may be written with or without its
// "STEAM_" prefix, as the plugin sends it without.
#include <httplib.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "peer_common.h"

namespace
{
struct Entry
{
    bool refuse = false;
    std::vector<std::string> lines; // information lines, or the one reason
};

std::string TrimSteamPrefix(const std::string& id)
{
    return id.rfind("STEAM_", 0) == 0 ? id.substr(6) : id;
}

bool LoadRoster(const std::string& path, std::map<std::string, Entry>& roster)
{
    std::ifstream in(path);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line))
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::istringstream words(line);
        std::string id, verdict;
        if (!(words >> id >> verdict) || id[0] == '#')
            continue;
        std::string rest;
        std::getline(words, rest);
        rest.erase(0, rest.find_first_not_of(' '));
        Entry entry;
        entry.refuse = verdict == "refuse";
        if (entry.refuse)
            entry.lines.push_back(peer::Unescape(rest));
        else
        {
            std::istringstream parts(rest);
            for (std::string part; std::getline(parts, part, '|');)
                entry.lines.push_back(peer::Unescape(part));
        }
        roster[TrimSteamPrefix(id)] = entry;
    }
    return true;
}

// The plugin's answer format: base64 lines joined by ","; a refusal is "1," and the base64 reason.
std::string Answer(const Entry& entry)
{
    std::string body = entry.refuse ? "1," : "";
    for (size_t i = 0; i < entry.lines.size(); ++i)
        body += (i ? "," : "") + peer::Base64(entry.lines[i]);
    return body;
}
} // namespace

int main(int argc, char** argv)
{
    peer::Options options(argc, argv);
    std::map<std::string, Entry> roster;
    if (!options.Has("roster") || !LoadRoster(options.Get("roster"), roster))
    {
        std::fprintf(stderr, "usage: tesmar-authhost --roster FILE [--port N] [--log FILE] [--exit-after S] "
                             "[--mode answer|html|bad-gateway|page|empty|zero|huge|silent] [--delay-ms N] "
                             "[--unknown refuse|zero]\n");
        return 2;
    }
    peer::OpenLog(options.Get("log"));
    const std::string mode = options.Get("mode", "answer");
    const int delayMs = options.GetInt("delay-ms", 0);
    const bool unknownZero = options.Get("unknown", "refuse") == "zero";

    if (mode == "silent")
        peer::AbandonConnectionsOnStop();
    httplib::Server server;
    server.set_payload_max_length(64 * 1024);
    server.Post(".*",
                [&](const httplib::Request& request, httplib::Response& response)
                {
                    peer::Log(peer::Describe(request));
                    if (mode == "silent")
                    {
                        // Accepts the request and never answers, until the peer stops.
                        while (!peer::Stopping())
                            peer::WaitUnlessStopping(1000);
                        return;
                    }
                    if (delayMs > 0)
                        peer::WaitUnlessStopping(delayMs);
                    std::string body;
                    if (mode == "html")
                    {
                        response.status = 500;
                        body = "<html><body><h1>500 Internal Server Error</h1></body></html>";
                    }
                    else if (mode == "bad-gateway" || mode == "page")
                    {
                        // A page as current web servers write it: no bare "<html>" anywhere.
                        response.status = mode == "page" ? 200 : 502;
                        body = "<!DOCTYPE html>\n<html lang=\"en-US\">\n<head><title>Error</title></head>\n"
                               "<body>\n\n\n\n</body>\n</html>\n";
                    }
                    else if (mode == "zero")
                        body = "0";
                    else if (mode == "huge")
                        body = std::string(70 * 1024, 'A'); // more than the plugin takes from a host
                    else if (mode == "empty")
                        body = "";
                    else
                    {
                        auto found = roster.find(request.get_param_value("uid"));
                        if (found != roster.end())
                            body = Answer(found->second);
                        else
                            body = unknownZero
                                       ? "0"
                                       : "1," + peer::Base64("You are not registered with this league");
                    }
                    peer::Log("answer " + body);
                    response.set_content(body, "text/plain");
                });
    return peer::Serve(server, options.GetInt("port", 0), options.GetInt("exit-after", 0), "tesmar-authhost");
}
