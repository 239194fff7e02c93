/*
 * Turns an auth host's answer body into an AuthAnswer. A web page means the host is down, and a
 * "1," prefix means a refusal with an optional base64 reason. Otherwise comma-separated base64
 * lines accept the player, each decoded and cut by ChatText.
 */
#include "net/AuthAnswer.h"

#include "services/PluginCommon.h"
#include "util/StringTokenizer.h"
#include "util/TextUtils.h"
#include "util/base64.h"

namespace
{
// The answer that refuses a player starts with this; its first token is the reason.
const char* const REFUSAL_PREFIX = "1,";
const char* const DELIMITER = ",";
} // namespace

std::string AuthAnswer::ChatText(std::string text)
{
    // Keeps the first TS_CHAT_LINE_LENGTH - 1 characters of any longer text.
    if (text.size() >= TS_CHAT_LINE_LENGTH)
        text.resize(TS_CHAT_LINE_LENGTH - 1);
    return text;
}

AuthAnswer AuthAnswer::Parse(const std::string& body)
{
    AuthAnswer answer;
    if (TextUtils::isWebPage(body))
    {
        answer.kind = HOST_DOWN;
        return answer;
    }
    if (body.compare(0, 2, REFUSAL_PREFIX) == 0)
    {
        answer.kind = REFUSED;
        StringTokenizer tokens(body.substr(2), DELIMITER);
        // Only the first token is read as the reason; any later ones are ignored.
        if (tokens.hasMoreTokens())
            answer.lines.push_back(ChatText(base64_decode(tokens.nextToken())));
        return answer;
    }
    StringTokenizer tokens(body, DELIMITER);
    if (!tokens.hasMoreTokens() || body == "0")
        return answer;
    answer.kind = ACCEPTED;
    // linesSent counts every token, including those past the cap: seven tokens give five lines and
    // a linesSent of 7.
    for (; tokens.hasMoreTokens(); ++answer.linesSent)
    {
        const std::string token = tokens.nextToken();
        if (answer.lines.size() < TS_AUTHHOST_MAX_ANSWER_LINES)
            answer.lines.push_back(ChatText(base64_decode(token)));
    }
    return answer;
}
