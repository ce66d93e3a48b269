// A file manager's part in the X road tests: a small window listing the files of its
// command line that starts a drag of them as a text/uri-list when pressed with the left
// button, and puts the same list on the clipboard on Ctrl+C (it stays the clipboard's
// owner until it ends). Each step is appended as a line to the file of --log so that the
// test can wait for it:
//   shown            the window is mapped
//   drag started     a press began the drag
//   drag ended N     the drag ended with drop action N (0: refused)
//   copied           the list is on the clipboard
// Usage: uri_drag_source --log FILE --title TITLE FILE...
#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QTextStream>
#include <QUrl>

#include <cstdio>

namespace {

QString s_log;

void Note(const QString& line)
{
    QFile file(s_log);
    if (!file.open(QIODevice::Append | QIODevice::Text)) return;
    QTextStream(&file) << line << '\n';
}

QMimeData* UriList(const QList<QUrl>& urls)
{
    auto* data = new QMimeData;
    data->setUrls(urls);
    return data;
}

class Source : public QLabel {
public:
    explicit Source(QList<QUrl> urls) : m_urls(std::move(urls))
    {
        QStringList names;
        for (const QUrl& url : m_urls) names << url.fileName();
        setText(names.join('\n'));
        setAlignment(Qt::AlignCenter);
        setAutoFillBackground(true);
        setStyleSheet("background: #3060c0; color: white;");
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        QLabel::showEvent(event);
        Note("shown");
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton) return;
        auto* drag = new QDrag(this);
        drag->setMimeData(UriList(m_urls));
        Note("drag started");
        const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::LinkAction, Qt::CopyAction);
        Note(QString("drag ended %1").arg(int(action)));
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->matches(QKeySequence::Copy)) {
            QApplication::clipboard()->setMimeData(UriList(m_urls));
            Note("copied");
            return;
        }
        QLabel::keyPressEvent(event);
    }

private:
    QList<QUrl> m_urls;
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QString title = "Drag Source";
    QList<QUrl> urls;
    const QStringList args = QApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == "--log" && i + 1 < args.size())
            s_log = args[++i];
        else if (args[i] == "--title" && i + 1 < args.size())
            title = args[++i];
        else
            urls << QUrl::fromLocalFile(args[i]);
    }
    if (urls.isEmpty() || s_log.isEmpty()) {
        std::fprintf(stderr, "usage: uri_drag_source --log FILE [--title TITLE] FILE...\n");
        return 2;
    }
    Source source(urls);
    source.setWindowTitle(title);
    source.resize(200, 120);
    source.show();
    return app.exec();
}
