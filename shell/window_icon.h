#pragma once
// The program's icon in its sizes (16 to 256 pixels), from the resources built in.
#include <QIcon>
#include <QString>

QIcon window_icon();
// Path of the largest picture inside the resources (":/...").
QString window_icon_resource();
