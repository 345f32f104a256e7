#pragma once

#include "platform/ui/ViewController.h"

namespace vellumo {

// What an empty document shows in place of its pages: an invitation to drop
// or add content, and a button that opens the add-pages menu.
class Welcome : public platform::ViewController {
    Q_OBJECT
public:
    explicit Welcome(QObject* parent = nullptr);

protected:
    QWidget* loadView() override;
};

}  // namespace vellumo
