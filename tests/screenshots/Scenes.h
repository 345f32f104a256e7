#pragma once

#include <QString>
#include <functional>
#include <vector>

class QWidget;

namespace screenshots {

// One picture: builds its windows, waits until they are drawn and returns
// the widget to save (or null when the scene could not be set up).
struct Scene {
    QString name;
    std::function<QWidget*()> show;
};

// Every scene, in the order they run.
std::vector<Scene>& scenes();

struct SceneRegistration {
    SceneRegistration(QString name, std::function<QWidget*()> show) {
        scenes().push_back({std::move(name), std::move(show)});
    }
};

// Runs the event loop until the condition holds or the time is up.
bool waitUntil(const std::function<bool()>& condition, int milliseconds = 15000);
void waitFor(int milliseconds);

}  // namespace screenshots
