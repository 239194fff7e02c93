#include "net/UpdateAnswer.h"

#include <cctype>
#include <vector>

#include "util/StringTokenizer.h"
#include "util/TextUtils.h"
#include "net/TSUpdater.h"
#include "net/update_signature.h"

namespace
{
const char* const ANSWER_UP_TO_DATE = "N";
const char* const ANSWER_MODULE_TAMPERED = "I";
const char* const ANSWER_OFFER = "1";
const char* const ANSWER_DELIMITER = ",";
// An offer: "1", id, version, digest, and (from servers that sign) the module's signature.
const size_t OFFER_TOKENS = 4;
const size_t MAX_UPDATE_ID_LENGTH = 64;
const size_t DIGEST_LENGTH = 32;

bool IsUpdateId(const std::string& id)
{
    if (id.empty() || id.size() > MAX_UPDATE_ID_LENGTH)
        return false;
    for (unsigned char c : id)
        if (!std::isalnum(c) || c > 127)
            if (c != '-' && c != '_')
                return false;
    return true;
}

bool IsDigestText(const std::string& digest)
{
    if (digest.size() != DIGEST_LENGTH)
        return false;
    for (char c : digest)
        if (!((c >= 'a' && c <= 'f') || (c >= '0' && c <= '9')))
            return false;
    return true;
}
} // namespace

UpdateAnswer UpdateAnswer::Parse(const std::string& body)
{
    UpdateAnswer answer;
    if (TextUtils::isWebPage(body))
    {
        answer.kind = PAGE_GONE;
        return answer;
    }
    if (body == ANSWER_MODULE_TAMPERED)
    {
        answer.kind = MODULE_TAMPERED;
        return answer;
    }
    if (body == ANSWER_UP_TO_DATE)
    {
        answer.kind = UP_TO_DATE;
        return answer;
    }
    StringTokenizer tokens(body, ANSWER_DELIMITER);
    std::vector<std::string> parts;
    while (tokens.hasMoreTokens())
        parts.push_back(tokens.nextToken());
    if (parts.size() >= OFFER_TOKENS && parts[0] != ANSWER_OFFER)
    {
        answer.kind = NO_OFFER;
        return answer;
    }
    // The id and the version become part of a URL and a file name: anything else than the plain forms is
    // refused, so no answer can place a file outside the module directory.
    const bool valid = parts.size() >= OFFER_TOKENS && IsUpdateId(parts[1]) &&
                       TSUpdater::IsModuleTag(TSUpdater::ParseVersionNumber(parts[2])) &&
                       IsDigestText(parts[3]) &&
                       (parts.size() == OFFER_TOKENS || IsWellFormedSignature(parts[4]));
    if (!valid)
        return answer;
    answer.kind = OFFER;
    answer.id = parts[1];
    answer.version = parts[2];
    answer.digest = parts[3];
    if (parts.size() > OFFER_TOKENS)
        answer.signature = parts[4];
    return answer;
}
