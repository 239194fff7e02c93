/*
 * Reads and edits sv_tags through the variable found by Init. Until Init succeeds, every query
 * sees an empty list and every edit does nothing.
 */
#include "core/SvTagsAccessor.h"

#include "core/tesmar_globals.h"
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

bool SvTagsAccessor::IsTagSet(const char* tag) const
{
    const std::string tags = Current();
    return !tags.empty() && tags.find(tag) != std::string::npos;
}

void SvTagsAccessor::AddTag(const char* tag)
{
    if (!m_pSvTags || IsTagSet(tag))
        return;
    std::string tags = Current();
    // An empty list "" gives "tesmar", and "foo" gives "foo,tesmar".
    if (tags.empty())
        tags = tag;
    else
        tags += std::string(",") + tag;
    m_pSvTags->SetValue(tags.c_str());
}

void SvTagsAccessor::RemoveTag(const char* tag)
{
    std::string tags = Current();
    if (!m_pSvTags || tags.empty())
        return;
    const std::string pattern = std::string(",") + tag;
    // A tag that follows another is found with its leading comma, so "foo,tesmar" becomes "foo".
    size_t pos = tags.find(pattern);
    if (pos != std::string::npos)
    {
        tags.erase(pos, pattern.size());
    }
    else
    {
        // Otherwise the tag is looked for alone. "tesmar,foo" loses seven characters (the length
        // of ",tesmar") and becomes "foo".
        pos = tags.find(tag);
        if (pos == std::string::npos)
            return;
        // The tag leads the list: take the comma after it too (erase stops at the end of the text).
        tags.erase(pos, pattern.size());
    }
    m_pSvTags->SetValue(tags.c_str());
}
