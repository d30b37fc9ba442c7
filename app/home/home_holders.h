#pragma once
// Holders for the controller's fields with a life rule: a field set once (a second
// assignment is a programming error and never replaces the first value) and a field
// made the first time it is read. Both hold a shared pointer so that the held type
// may be only declared where the holder is.

#include <QString>

#include <functional>
#include <memory>
#include <utility>

namespace mv {

// Called when a set-once field is set again. The default handler stops the program
// (qFatal) in every build; tests install their own to observe the error.
using SetOnceHandler = std::function<void(const char *field)>;
void setOnceFailed(const char *field);
// Installs a handler (an empty one restores the default); returns the previous one.
SetOnceHandler installSetOnceHandler(SetOnceHandler handler);

template <typename T> class SetOnce {
public:
    explicit SetOnce(const char *name) : m_name(name) {}
    // Sets the value; a second call reports the error and keeps the first value.
    void set(std::shared_ptr<T> value)
    {
        if (m_set) {
            setOnceFailed(m_name);
            return;
        }
        m_set = true;
        m_value = std::move(value);
    }
    bool isSet() const { return m_set; }
    T *get() const { return m_value.get(); }
    // The owning pointer (keeps the value alive through a step that outlasts the field).
    std::shared_ptr<T> share() const { return m_value; }
    T *operator->() const { return m_value.get(); }
    explicit operator bool() const { return m_value != nullptr; }
    // Ends the value (dispose); the field stays set.
    void reset() { m_value.reset(); }

private:
    const char *m_name;
    bool m_set = false;
    std::shared_ptr<T> m_value;
};

template <typename T> class FirstUse {
public:
    using Maker = std::function<std::shared_ptr<T>()>;
    explicit FirstUse(Maker maker = {}) : m_maker(std::move(maker)) {}
    void setMaker(Maker maker) { m_maker = std::move(maker); }
    // The value, made now when it does not exist yet.
    T *get()
    {
        if (!m_value && m_maker)
            m_value = m_maker();
        return m_value.get();
    }
    // Whether it was made (without making it).
    bool made() const { return m_value != nullptr; }
    void reset() { m_value.reset(); }

private:
    Maker m_maker;
    std::shared_ptr<T> m_value;
};

} // namespace mv
