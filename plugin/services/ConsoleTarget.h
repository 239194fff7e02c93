#pragma once
// The engine calls a console variable's change callback and a console command's callback without an
// object. A feature whose variables or commands must reach it holds a ConsoleTarget of itself as a member:
// while the feature lives, the callbacks in its source file find it through Get(). A second instance (a
// test's) takes over while it lives; the targets of one type form a list, so whichever is destroyed first,
// Get() names the newest instance still alive and never one that is gone.
template <typename T> class ConsoleTarget
{
public:
    explicit ConsoleTarget(T* feature) : m_feature(feature), m_older(s_newest)
    {
        if (m_older)
            m_older->m_newer = this;
        s_newest = this;
    }
    ~ConsoleTarget()
    {
        if (m_newer)
            m_newer->m_older = m_older;
        else
            s_newest = m_older;
        if (m_older)
            m_older->m_newer = m_newer;
    }
    ConsoleTarget(const ConsoleTarget&) = delete;
    ConsoleTarget& operator=(const ConsoleTarget&) = delete;

    // The feature the callbacks act on; null while none lives.
    static T* Get() { return s_newest ? s_newest->m_feature : nullptr; }

private:
    T* m_feature;
    ConsoleTarget* m_older;
    ConsoleTarget* m_newer = nullptr;
    static inline ConsoleTarget* s_newest = nullptr;
};
