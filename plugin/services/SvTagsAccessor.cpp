/*
 * Reads and rewrites the engine's sv_tags console variable as a comma-separated list of tags. Init
 * must succeed first; until then Current reads as empty and AddTag and RemoveTag do nothing. Every
 * query or edit splits the current text afresh and compares tags with their surrounding blanks
 * ignored. An edit writes the joined list back, so tags set by others survive, but any empty
 * entries are dropped.
 */
#include "services/SvTagsAccessor.h"

#include <algorithm>
#include <vector>

#include "services/PluginCommon.h"
#include "icvar.h"

bool SvTagsAccessor::Init()
{
    if (!CvarIface)
        return false;
    m_pSvTags = CvarIface->FindVar("sv_tags");
    return m_pSvTags != nullptr;
}

std::string SvTagsAccessor::Current() const
{
    return m_pSvTags ? std::string(m_pSvTags->GetString()) : std::string();
}

namespace
{
// The list's tags as written; empty ones (",," or a leading comma, blanks only) are left out.
std::vector<std::string> SplitTags(const std::string& text)
{
    std::vector<std::string> tags;
    size_t start = 0;
    // Using <= rather than < lets a trailing comma produce a final empty piece, which is then
    // dropped: "a," gives "a" and "". After the last piece, start passes the size and the loop
    // ends.
    while (start <= text.size())
    {
        size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        std::string tag = text.substr(start, end - start);
        if (tag.find_first_not_of(' ') != std::string::npos)
            tags.push_back(tag);
        start = end + 1;
    }
    return tags;
}

// A written tag is the given one when they match exactly apart from blanks around the written one.
bool SameTag(const std::string& written, const char* tag)
{
    const size_t first = written.find_first_not_of(' ');
    const size_t last = written.find_last_not_of(' ');
    // The trimmed length is last - first + 1: " ab " has first 1 and last 2, so "ab" is compared.
    return first != std::string::npos && written.compare(first, last - first + 1, tag) == 0;
}

std::string JoinTags(const std::vector<std::string>& tags)
{
    std::string text;
    for (const std::string& tag : tags)
        text += (text.empty() ? "" : ",") + tag;
    return text;
}
} // namespace

bool SvTagsAccessor::IsTagSet(const char* tag) const
{
    if (!tag || !*tag)
        return false;
    const std::vector<std::string> tags = SplitTags(Current());
    return std::any_of(tags.begin(), tags.end(), [tag](const std::string& t) { return SameTag(t, tag); });
}

void SvTagsAccessor::AddTag(const char* tag)
{
    if (!m_pSvTags || !tag || !*tag || IsTagSet(tag))
        return;
    std::vector<std::string> tags = SplitTags(Current());
    // The new tag is appended exactly as given, while the other tags keep their own blanks.
    tags.push_back(tag);
    m_pSvTags->SetValue(JoinTags(tags).c_str());
}

void SvTagsAccessor::RemoveTag(const char* tag)
{
    // An empty tag removes nothing, because a trimmed non-blank tag never equals "".
    if (!m_pSvTags || !tag)
        return;
    std::vector<std::string> tags = SplitTags(Current());
    const auto kept =
        std::remove_if(tags.begin(), tags.end(), [tag](const std::string& t) { return SameTag(t, tag); });
    if (kept == tags.end())
        return;
    tags.erase(kept, tags.end());
    m_pSvTags->SetValue(JoinTags(tags).c_str());
}
