#pragma once
// The dialog that imports an outside messenger's sticker set by its link: the link field
// (filled from the clipboard when it holds a set link), the progress while the service
// converts the set, the error of a failed try, and "后台继续" to leave a running import
// to the service. A finished import opens the new pack in its sheet, without sending.

#include "services/sticker.h"
#include "ui/kit/jb_dialog_frame.h"

#include <QCoroTask>

#include <memory>

class QLineEdit;

namespace mv {
class StickerShelf;
class JbText;
} // namespace mv

namespace mv::stickers {

class StickerImportRun;

// The outside messenger's web link to a set with the given name.
QString outsideSetLink(const QString &name);

class ImportDialog : public JbDialog {
    Q_OBJECT
public:
    explicit ImportDialog(std::shared_ptr<StickerShelf> shelf, QWidget *parent = nullptr);
    ~ImportDialog() override;

    QLineEdit *field() const { return m_field; }
    StickerImportRun *run() const { return m_run; }
    // Starts the import of the field's link (nothing while one runs or for an empty link).
    void start();

private:
    void refresh();
    QCoro::Task<> follow(QString link);

    std::shared_ptr<StickerShelf> m_shelf;
    StickerImportRun *m_run = nullptr;
    QLineEdit *m_field = nullptr;
    QWidget *m_progress = nullptr;
    QWidget *m_spinner = nullptr;
    JbText *m_progressText = nullptr;
    JbText *m_errorText = nullptr;
};

// The import dialog, then the imported pack's sheet; completes when both have closed.
QCoro::Task<> importTelegramPack(QWidget *context, std::shared_ptr<StickerShelf> shelf);

// The import dialog open in the context's window, or nullptr (tests).
ImportDialog *openImportDialog(const QWidget *context);

} // namespace mv::stickers
