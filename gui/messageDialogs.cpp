#include "gui/messageDialogs.h"

#include "app/message.h"
#include "gui/mainWin.h"

namespace {

// The message dialog currently shown, if any.
GtkWidget *dialog;

int runMessage(GtkMessageType type, GtkButtonsType buttons, const char *text, const char *title,
               bool centred)
{
    // The text is markup as it stands: the printf form of the constructor would escape it.
    dialog = gtk_message_dialog_new(window ? GTK_WINDOW(window) : nullptr,
                                    GTK_DIALOG_DESTROY_WITH_PARENT, type, buttons, nullptr);
    gtk_message_dialog_set_markup(GTK_MESSAGE_DIALOG(dialog), text);
    if (title)
        gtk_window_set_title(GTK_WINDOW(dialog), title);
    if (centred)
        gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    int response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    dialog = nullptr;
    return response;
}

} // namespace

void messageInfo_show()
{
    runMessage(GTK_MESSAGE_INFO, GTK_BUTTONS_OK, message, nullptr, false);
    msgType = MSG_NONE;
}

void messageError_show()
{
    runMessage(GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, message, nullptr, true);
    msgType = MSG_NONE;
}

int messageQuestion(const char *text, const char *title)
{
    return runMessage(GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO, text, title, true) ==
           GTK_RESPONSE_YES;
}
