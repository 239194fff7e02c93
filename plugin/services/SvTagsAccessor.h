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
    // Whether the exact tag (case-sensitive) is one of the comma-separated tags; blanks around a tag do
    // not count, and a longer tag that contains this one is another tag.
    bool IsTagSet(const char* tag) const;
    // Appends the tag unless it is already set. The list is written back without empty tags.
    void AddTag(const char* tag);
    // Removes every copy of the exact tag; the variable is only set when something was removed.
    void RemoveTag(const char* tag);

private:
    std::string Current() const;

    ConVar* m_pSvTags = nullptr;
};
