#include "TallymapApp.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    CTallymapApp theApp;
    if (!theApp.InitInstance())
        return 1;
    return application.exec();
}
