/*
 * Keeps the observers in one list under a mutex and copies the matching ones out before calling
 * them. An observer removed on another thread during a post can therefore still be called, so what
 * it captures must outlive that post.
 */
#include "notification_center.h"

namespace ferro {

NotificationCenter &NotificationCenter::defaultCenter()
{
    static NotificationCenter *center = new NotificationCenter; // posts may come while the process exits
    return *center;
}

NotificationCenter::Token NotificationCenter::addObserver(const std::string &name, Observer observer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Tokens count up and are not handed out again, so removing one twice cannot hit a later
    // observer.
    Token token = next_++;
    entries_.push_back({token, name, std::move(observer)});
    return token;
}

void NotificationCenter::removeObserver(Token token)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(entries_, [token](const Entry &e) { return e.token == token; });
}

void NotificationCenter::post(const std::string &name, std::map<std::string, std::string> userInfo)
{
    std::vector<Observer> observers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Entry &e : entries_) {
            if (e.name == name) {
                observers.push_back(e.observer);
            }
        }
    }
    // No lock while observers run: they may post or observe themselves.
    Notification notification{name, std::move(userInfo)};
    // An observer that throws ends the round: later ones are skipped and the exception reaches the
    // poster.
    for (const Observer &observer : observers) {
        observer(notification);
    }
}

} // namespace ferro
