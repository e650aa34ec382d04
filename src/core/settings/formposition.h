#pragma once

// The stored text form of a window's place: "2" when maximised, else "state top left height width".

#include <QString>
#include <optional>

struct FormPosition
{
    enum State
    {
        Normal = 0,
        Minimized = 1,
        Maximized = 2
    };
    int state = Normal;
    int top = 0;
    int left = 0;
    int height = 0;
    int width = 0;
};

QString FormatFormPosition(const FormPosition &position);
// Empty when the text does not have the stored form.
std::optional<FormPosition> ParseFormPosition(const QString &text);

// Section "Positions", entry `windowName`, through the program-wide store.
std::optional<FormPosition> ReadFormPosition(const QString &windowName);
void WriteFormPosition(const QString &windowName, const FormPosition &position);
