#pragma once
// Names compared the way the engine compares console names: without regard to case.
#include <string>
#include <strings.h>
#include <utility>
#include <vector>

namespace sim
{

inline bool SameText(const std::string& a, const std::string& b)
{
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

// Name -> text, names without regard to case, kept in the order first set (aliases, client variables).
class TextMap
{
public:
    using Entry = std::pair<std::string, std::string>;

    // The value of a name, or null.
    const std::string* Find(const std::string& name) const
    {
        for (const Entry& entry : m_entries)
            if (SameText(entry.first, name))
                return &entry.second;
        return nullptr;
    }
    // Replaces the value of a name, or adds it at the end; the first spelling of the name stays.
    void Set(const std::string& name, const std::string& value)
    {
        for (Entry& entry : m_entries)
        {
            if (SameText(entry.first, name))
            {
                entry.second = value;
                return;
            }
        }
        m_entries.emplace_back(name, value);
    }
    void Clear() { m_entries.clear(); }

    std::vector<Entry>::const_iterator begin() const { return m_entries.begin(); }
    std::vector<Entry>::const_iterator end() const { return m_entries.end(); }

private:
    std::vector<Entry> m_entries;
};

} // namespace sim
