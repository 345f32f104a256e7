// vellumo [--service] [--] [FILE|URL]…: the application.
#include "app/main_window/AppMain.h"

int main(int argc, char** argv) { return vellumo::AppMain::run(argc, argv); }
