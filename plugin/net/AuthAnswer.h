#pragma once
// What an auth host's answer body says about one player. The body comes from a peer on the network, so
// this is kept apart from the transfer and the chat that act on it.
#include <cstddef>
#include <string>
#include <vector>

// The lines of one answer that are shown in chat and kept for ts_players; a league needs a handful, and
// every line is a chat message to every player.
#define TS_AUTHHOST_MAX_ANSWER_LINES 5

struct AuthAnswer
{
    enum Kind
    {
        // Base64 lines joined by ',': the player is known; lines holds each decoded line.
        ACCEPTED,
        // "1," and a base64 reason: the player is to be kicked; lines holds the reason, when one was sent.
        REFUSED,
        // "0", an empty body or only commas.
        NOT_UNDERSTOOD,
        // A web page (the body holds "<html>"): the host is taken to be down.
        HOST_DOWN,
    };

    Kind kind = NOT_UNDERSTOOD;
    // Decoded lines, each cut to fit one chat message; at most TS_AUTHHOST_MAX_ANSWER_LINES of them.
    std::vector<std::string> lines;
    // Lines the host sent about an accepted player: more than lines holds when the rest was dropped.
    size_t linesSent = 0;

    static AuthAnswer Parse(const std::string& body);
    // A host's text cut, as every chat line is, to fit one chat message: no answer can make a user message
    // overflow.
    static std::string ChatText(std::string text);
};
