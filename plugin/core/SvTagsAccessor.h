#pragma once
// Edits the engine's sv_tags list (comma-separated words shown in the server browser) without
// disturbing tags set by others.
#include <string>

class ConVar;

#define TAG_TESMAR "tesmar"
#define TAG_TSWARMODE "ts_warmode"
#define TAG_SVPURE1 "sv_pure1"
#define TAG_SVPURE2 "sv_pure2"

class SvTagsAccessor
{
public:
    // Finds sv_tags; false when the console registry or the variable is missing.
    bool Init();
    // Plain substring match, case-sensitive: a longer foreign tag containing ours counts as ours.
    bool IsTagSet(const char* tag) const;
    // Appends the tag (with a separating comma when the list is not empty) unless it is already set.
    void AddTag(const char* tag);
    // Removes the tag and one separating comma; the variable is only set when something was removed.
    void RemoveTag(const char* tag);

private:
    std::string Current() const;

    ConVar* m_pSvTags = nullptr;
};
