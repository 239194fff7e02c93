#pragma once
// The engine calls a console variable's change callback and a console command's callback without an
// object. A feature whose variables or commands must reach it holds a ConsoleTarget of itself as a member:
// while the feature lives, the callbacks in its source file find it through Get(). A second instance (a
// test's) takes over until it is destroyed, then the previous one is found again.
template <typename T> class ConsoleTarget
{
public:
    explicit ConsoleTarget(T* feature) : m_previous(s_current) { s_current = feature; }
    ~ConsoleTarget() { s_current = m_previous; }
    ConsoleTarget(const ConsoleTarget&) = delete;
    ConsoleTarget& operator=(const ConsoleTarget&) = delete;

    // The feature the callbacks act on; null before any was constructed.
    static T* Get() { return s_current; }

private:
    T* m_previous;
    static inline T* s_current = nullptr;
};
