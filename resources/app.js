/* Advanced Diagnostics page. It talks to the diagnostics module only through
 * window.korvoSdk.js2native(text) and window.korvoSdk.native2js(argument). */
'use strict';
(() => {
  // ---------------------------------------------------------------- texts
  const TEXTS = {
    en: {
      skip: 'Skip to content', title: 'Advanced Diagnostics', subtitle: 'Korvo client',
      clientLine: 'Korvo client {version}', connecting: 'Connecting…', connected: 'Connected',
      disconnected: 'Disconnected',
      'tab.network': 'Network', 'tab.client': 'Client', 'tab.policies': 'Policies',
      'tab.experiments': 'Experiments', 'tab.data': 'Data', 'tab.export': 'Export',
      'network.lead': 'Test how this computer reaches the meeting service.',
      'net.adapters': 'Adapters', 'net.ping': 'Ping', 'net.route': 'Route', 'net.http': 'HTTP visit',
      'net.cert': 'Certificate',
      adaptersTitle: 'Network adapters', adaptersLead: 'Interfaces of this computer and the proxy the client uses.',
      refresh: 'Refresh', active: 'Active', inactive: 'Inactive', adapter: 'Adapter', mac: 'MAC address',
      ipv4: 'IPv4', ipv6: 'IPv6', state: 'State', proxy: 'Proxy', noProxy: 'No proxy configured',
      noAdapters: 'No adapters were reported.', loading: 'Loading…',
      target: 'Target', targetHint: 'Host name or address', start: 'Start', stop: 'Stop',
      pingTitle: 'Ping', pingLead: 'Sends echo requests and lists every reply as it arrives.',
      modePing: 'Ping', modeMulti: 'Multi-ping', duration: 'Duration (s)',
      replies: 'Replies', from: 'From', ttl: 'TTL', time: 'Time', status: 'Status', seq: '#',
      sent: 'Sent', received: 'Received', loss: 'Loss', min: 'Best', avg: 'Average', max: 'Worst',
      noReply: 'No reply', ok: 'OK', route: 'From {local} to {remote}',
      progress: '{elapsed} s of {total} s · {sent} probes sent · {received} replies',
      progressRoute: '{elapsed} s of {total} s · {hops} hops',
      finished: 'Finished', stopped: 'Stopped', running: 'Running',
      multiOk: 'Every ping was answered.', multiFailed: 'Multi-ping failed: no ping was answered.',
      multiPartly: 'Multi-ping partly succeeded: some pings were lost.',
      rttPlot: 'Round-trip time of each reply (ms)', hopPlot: 'Latency per hop (ms): best to worst, dot at the average',
      routeTitle: 'Route', routeLead: 'Follows the path to the target hop by hop.',
      modeMtr: 'mtr', modeTr: 'Traceroute', hop: 'Hop', host: 'Host', last: 'Last', best: 'Best',
      worst: 'Worst', jitter: 'Jitter', stdev: 'StDev', lossPct: 'Loss %',
      httpTitle: 'HTTP visit', httpLead: 'Fetches an address through the client’s HTTP stack.',
      url: 'Address', visit: 'Visit', httpStatus: 'HTTP status', httpOk: 'The server answered.',
      httpFailed: 'The visit failed: {reason}', httpBadStatus: 'The server answered with status {status}.',
      'phase.dns': 'DNS', 'phase.connect': 'Connect', 'phase.tls': 'TLS', 'phase.wait': 'First byte',
      'phase.transfer': 'Transfer', total: 'Total',
      certTitle: 'Certificate check', details: 'Details', certLead: 'Shows the certificate a server presents and whether it is trusted.',
      check: 'Check', subject: 'Subject', issuer: 'Issuer', subjectOrg: 'Subject organisation',
      issuerOrg: 'Issuer organisation', validFrom: 'Valid from', validTo: 'Valid until', serial: 'Serial number',
      dnsNames: 'DNS names', requestHost: 'Requested host', fingerprint: 'Fingerprint',
      caFingerprint: 'CA fingerprint', fingerprints: 'Fingerprints', verification: 'Verification',
      trusted: 'The certificate is trusted.', untrusted: 'The certificate is not trusted: {reason}',
      pem: 'PEM', copy: 'Copy', download: 'Download', saveLogs: 'Save to log folder',
      openViewer: 'Open in viewer', copied: 'Copied to the clipboard.', savedPem: 'The certificate was saved in the log folder.',
      viewerOpened: 'The certificate viewer was opened.',
      clientTitle: 'Client', clientLead: 'Version, logging and the services this client is signed in to.',
      basicInfo: 'Basic information', version: 'Version', build: 'Build', release: 'Release', debug: 'Debug',
      memlogLevel: 'Memory log level', autosave: 'Save the memory log to a file automatically',
      usageStats: 'Share usage statistics', managedByPolicy: 'Managed by policy',
      'level.all': 'All', 'level.func': 'Function', 'level.dbg': 'Debug', 'level.info': 'Info',
      'level.warning': 'Warning', 'level.error': 'Error', 'level.fatal': 'Fatal',
      logs: 'Logs', logsLead: 'Collect logs to send to support.', exportMemlog: 'Export memory log',
      openLogFolder: 'Open log folder', memlogExported: 'The memory log was exported; its folder is shown.',
      folderOpened: 'The log folder is shown.', levelSet: 'Memory log level set to {level}.',
      settingSaved: 'Setting saved.',
      phone: 'Phone test', phoneLead: 'Asks the phone service for this account’s configuration.',
      runPhone: 'Run phone test', phoneOk: 'The phone service answered with status {status}.',
      urls: 'Signed-in service addresses', urlsLead: 'Where this client sends its requests.',
      service: 'Service', address: 'Address', notSet: 'not set', load: 'Load',
      certs: 'Certificates', certsLead: 'View or save the certificate of the last check.',
      noCert: 'No certificate checked yet.', goCheck: 'Check a server',
      policiesTitle: 'Policies', policiesLead: 'Administrative settings in effect, where they come from and how binding they are.',
      search: 'Search policies', reload: 'Reload', resetAll: 'Reset all', policy: 'Policy', value: 'Value',
      source: 'Source', level: 'Level', edit: 'Edit', save: 'Save', cancel: 'Cancel', reset: 'Reset',
      configured: 'Configured policies', updatePolicies: 'Update policies', noPolicies: 'No policy matches.',
      enrolment: 'Device management', deviceName: 'Device', deviceId: 'Device id', domain: 'Domain',
      group: 'Group', policyUpdated: 'Policy {name} updated.', policyReset: 'Policy {name} reset.',
      policiesReset: 'All policies were reset.', lastUpdate: 'Client {version} · policies updated {time}',
      never: 'never', confirmResetAll: 'Reset every policy to its default?',
      features: 'Features', experimentsTitle: 'Experiments', experimentsLead: 'Features under trial on this client.',
      feature: 'Feature', description: 'Description', control: 'Control', cloud: 'Cloud', local: 'Local',
      enabled: 'Enabled', noFeatures: 'No experiment features.', featureSet: '{name} {state}.',
      on: 'on', off: 'off', featuresReset: 'Every feature is back to its default.',
      dataTitle: 'Data', dataLead: 'Telemetry, web-view performance and request records kept by the client.',
      'data.telemetry': 'Telemetry', 'data.webview': 'Web-view performance', 'data.lifecycle': 'Request lifecycles',
      'data.records': 'Web request records',
      productType: 'Product type', allTypes: 'All types', previous: 'Previous', next: 'Next',
      pageN: 'Page {n}', name: 'Name', type: 'Type', noFiles: 'No telemetry files.',
      exportFile: 'Export', fileExported: 'The file was exported to the log folder.', selectFile: 'Select a file to see its content.',
      summary: 'Summary', webviewInfo: 'Web-view', get: 'Get', lifecycleType: 'View',
      'lc.recent': 'Recent requests', 'lc.networkPerformance': 'Network performance', 'lc.errorAnalysis': 'Error analysis',
      noData: 'Nothing to show yet.', records: 'Record files', noRecords: 'No record files.',
      general: 'General information', statistics: 'Statistics', pending: 'Requests not completed',
      websockets: 'WebSocket connections',
      exportTitle: 'Export', exportLead: 'Save the results of this session for support.',
      exportAll: 'Export all results', exportAllLead: 'Writes every result of this session to one JSON file in the log folder.',
      exported: 'Saved. The file is in the log folder (diag_data_…).', includes: 'Included now',
      history: 'Local history', historyLead: 'Targets tested in this session and settings this page keeps.',
      sessionHistory: 'This session', pageSettings: 'Page settings', key: 'Key', clear: 'Clear',
      noHistory: 'Nothing recorded yet.', cleared: 'Cleared.',
      'note.settingChange': 'Settings changed', 'note.settingChangeText': 'Data viewer {dv} · usage statistics {tp}',
      'note.dataViewer': 'The client asked to show the data viewer.',
      'note.testCert': 'The client asked to check the certificate of {url}.',
      'note.testMeeting': 'The client asked for a meeting test; it runs in the client’s meeting window.',
      'note.PTLogined': 'The client has signed in.', 'note.newEvent': 'New telemetry data arrived.',
      lostTitle: 'Connection lost', lostText: 'The page lost its connection to korvo-diag. Start it again if it stopped, then reconnect.',
      reconnect: 'Reconnect', takenTitle: 'Opened in another window',
      takenText: 'The diagnostics page was opened in another window. Only one window can use it at a time.',
      useHere: 'Use it here', noAnswer: 'The module did not answer in time.',
      'code.unknown': 'The module reported an unexpected problem (code {code}).',
      'code.106000': 'The page sent a request without a call id.',
      'code.106001': 'The request did not name a command.',
      'code.106002': 'The request carried no parameters.',
      'code.106003': 'This command is not available in this version of the client.',
      'code.106004': 'Please wait a moment before trying that again.',
      'code.106005': 'The test type is not valid.',
      'code.106006': 'This diagnosis is already running.',
      'code.106007': 'The diagnosis could not be started.',
      'code.106008': 'This test is not available in this client.',
      'code.106009': 'The log folder could not be found.',
      'code.106010': 'The memory log could not be written to a file.',
      'code.106011': 'The folder could not be shown.',
      'code.106012': 'The memory log is switched off.',
      'code.106013': 'The file could not be created in the log folder.',
      'code.106014': 'The log id is not valid.',
      'code.106015': 'That log does not exist.',
      'code.106016': 'The test provider does not exist.',
      'code.106017': 'The log folder could not be created.',
      'code.106020': 'The certificate information is incomplete.',
      'code.106021': 'The certificate viewer could not be opened.',
      'code.106022': 'There is no certificate text to save.',
      'code.106023': 'The certificate text is too long to save.',
      'code.106024': 'The page asked for an unknown storage operation.',
      'code.106026': 'The page named no valid key to store.',
      'code.106027': 'Too many keys to store at once (at most ten).',
      'code.106028': 'Sign in to the client first.',
      'code.106029': 'This account does not have that feature.',
      'code.106030': 'The service answered with an HTTP error.',
      'code.106031': 'Another test of this kind is running; try again when it has finished.',
      'code.106032': 'The request was not valid.',
      'code.106033': 'An internal error stopped the request.',
      'code.106034': 'The meeting could not be started.',
      'code.106035': 'There is no recent meeting.',
      'code.106037': 'The page settings could not be saved.',
      'code.106039': 'The test is waiting for another one to finish.',
      'code.106040': 'The test timed out.',
      'code.106041': 'No reply was received.',
      'code.106042': 'Some packets were lost.',
      'code.106043': 'That policy name or value is not valid.',
      'code.106044': 'The ping tool is missing on this computer.',
      'code.106045': 'The mtr tool is missing on this computer.',
      'code.106046': 'The traceroute tool is missing on this computer.',
    },
    de: {
      skip: 'Zum Inhalt springen', title: 'Erweiterte Diagnose', subtitle: 'Korvo-Client',
      clientLine: 'Korvo-Client {version}', connecting: 'Verbinde…', connected: 'Verbunden',
      disconnected: 'Getrennt',
      'tab.network': 'Netzwerk', 'tab.client': 'Client', 'tab.policies': 'Richtlinien',
      'tab.experiments': 'Experimente', 'tab.data': 'Daten', 'tab.export': 'Export',
      'network.lead': 'Prüfen Sie, wie dieser Computer den Meeting-Dienst erreicht.',
      'net.adapters': 'Adapter', 'net.ping': 'Ping', 'net.route': 'Route', 'net.http': 'HTTP-Abruf',
      'net.cert': 'Zertifikat',
      adaptersTitle: 'Netzwerkadapter', adaptersLead: 'Schnittstellen dieses Computers und der Proxy des Clients.',
      refresh: 'Aktualisieren', active: 'Aktiv', inactive: 'Inaktiv', adapter: 'Adapter', mac: 'MAC-Adresse',
      state: 'Zustand', proxy: 'Proxy', noProxy: 'Kein Proxy eingerichtet',
      noAdapters: 'Es wurden keine Adapter gemeldet.', loading: 'Wird geladen…',
      target: 'Ziel', targetHint: 'Hostname oder Adresse', start: 'Starten', stop: 'Anhalten',
      pingLead: 'Sendet Echo-Anfragen und zeigt jede Antwort, sobald sie eintrifft.',
      modeMulti: 'Mehrfach-Ping', duration: 'Dauer (s)', replies: 'Antworten', from: 'Von', time: 'Zeit',
      sent: 'Gesendet', received: 'Empfangen', loss: 'Verlust', min: 'Beste', avg: 'Mittel', max: 'Schlechteste',
      noReply: 'Keine Antwort', route: 'Von {local} nach {remote}',
      progress: '{elapsed} s von {total} s · {sent} Proben gesendet · {received} Antworten',
      progressRoute: '{elapsed} s von {total} s · {hops} Hops',
      finished: 'Beendet', stopped: 'Angehalten', running: 'Läuft',
      multiOk: 'Jeder Ping wurde beantwortet.', multiFailed: 'Mehrfach-Ping fehlgeschlagen: kein Ping wurde beantwortet.',
      multiPartly: 'Mehrfach-Ping teilweise erfolgreich: einige Pings gingen verloren.',
      rttPlot: 'Umlaufzeit jeder Antwort (ms)', hopPlot: 'Latenz je Hop (ms): beste bis schlechteste, Punkt beim Mittel',
      routeLead: 'Verfolgt den Weg zum Ziel Hop für Hop.', hop: 'Hop', last: 'Letzte', best: 'Beste',
      worst: 'Schlechteste', lossPct: 'Verlust %',
      httpTitle: 'HTTP-Abruf', httpLead: 'Ruft eine Adresse über den HTTP-Stack des Clients ab.',
      url: 'Adresse', visit: 'Abrufen', httpOk: 'Der Server hat geantwortet.',
      httpFailed: 'Der Abruf ist fehlgeschlagen: {reason}', httpBadStatus: 'Der Server antwortete mit Status {status}.',
      'phase.connect': 'Verbinden', 'phase.wait': 'Erstes Byte', 'phase.transfer': 'Übertragung', total: 'Gesamt',
      certTitle: 'Zertifikatsprüfung', details: 'Angaben', certLead: 'Zeigt das Zertifikat eines Servers und ob ihm vertraut wird.',
      check: 'Prüfen', subject: 'Inhaber', issuer: 'Aussteller', subjectOrg: 'Organisation des Inhabers',
      issuerOrg: 'Organisation des Ausstellers', validFrom: 'Gültig ab', validTo: 'Gültig bis', serial: 'Seriennummer',
      dnsNames: 'DNS-Namen', requestHost: 'Angefragter Host', fingerprint: 'Fingerabdruck',
      caFingerprint: 'CA-Fingerabdruck', fingerprints: 'Fingerabdrücke', verification: 'Prüfung',
      trusted: 'Dem Zertifikat wird vertraut.', untrusted: 'Dem Zertifikat wird nicht vertraut: {reason}',
      copy: 'Kopieren', download: 'Herunterladen', saveLogs: 'Im Log-Ordner speichern',
      openViewer: 'Im Betrachter öffnen', copied: 'In die Zwischenablage kopiert.', savedPem: 'Das Zertifikat wurde im Log-Ordner gespeichert.',
      viewerOpened: 'Der Zertifikatsbetrachter wurde geöffnet.',
      clientLead: 'Version, Protokollierung und die Dienste, bei denen dieser Client angemeldet ist.',
      basicInfo: 'Allgemeine Informationen', version: 'Version', release: 'Release',
      memlogLevel: 'Stufe des Speicherprotokolls', autosave: 'Speicherprotokoll automatisch in eine Datei schreiben',
      usageStats: 'Nutzungsstatistik teilen', managedByPolicy: 'Durch Richtlinie festgelegt',
      'level.all': 'Alle', 'level.func': 'Funktion', 'level.warning': 'Warnung', 'level.error': 'Fehler',
      'level.fatal': 'Schwerwiegend',
      logs: 'Protokolle', logsLead: 'Protokolle für den Support sammeln.', exportMemlog: 'Speicherprotokoll exportieren',
      openLogFolder: 'Log-Ordner öffnen', memlogExported: 'Das Speicherprotokoll wurde exportiert; sein Ordner wird angezeigt.',
      folderOpened: 'Der Log-Ordner wird angezeigt.', levelSet: 'Stufe des Speicherprotokolls: {level}.',
      settingSaved: 'Einstellung gespeichert.',
      phone: 'Telefontest', phoneLead: 'Fragt beim Telefondienst die Konfiguration dieses Kontos ab.',
      runPhone: 'Telefontest starten', phoneOk: 'Der Telefondienst antwortete mit Status {status}.',
      urls: 'Adressen der angemeldeten Dienste', urlsLead: 'Wohin dieser Client seine Anfragen sendet.',
      service: 'Dienst', address: 'Adresse', notSet: 'nicht gesetzt', load: 'Laden',
      certs: 'Zertifikate', certsLead: 'Das Zertifikat der letzten Prüfung ansehen oder speichern.',
      noCert: 'Noch kein Zertifikat geprüft.', goCheck: 'Server prüfen',
      policiesTitle: 'Richtlinien', policiesLead: 'Geltende administrative Einstellungen, ihre Herkunft und Verbindlichkeit.',
      search: 'Richtlinien suchen', reload: 'Neu laden', resetAll: 'Alle zurücksetzen', policy: 'Richtlinie', value: 'Wert',
      source: 'Quelle', level: 'Stufe', edit: 'Bearbeiten', save: 'Speichern', cancel: 'Abbrechen', reset: 'Zurücksetzen',
      configured: 'Eingerichtete Richtlinien', updatePolicies: 'Aktualisierte Richtlinien', noPolicies: 'Keine Richtlinie passt.',
      enrolment: 'Geräteverwaltung', deviceName: 'Gerät', deviceId: 'Geräte-ID', domain: 'Domäne',
      group: 'Gruppe', policyUpdated: 'Richtlinie {name} geändert.', policyReset: 'Richtlinie {name} zurückgesetzt.',
      policiesReset: 'Alle Richtlinien wurden zurückgesetzt.', lastUpdate: 'Client {version} · Richtlinien aktualisiert {time}',
      never: 'nie', confirmResetAll: 'Alle Richtlinien auf ihre Standardwerte zurücksetzen?',
      features: 'Funktionen', experimentsTitle: 'Experimente', experimentsLead: 'Funktionen, die auf diesem Client erprobt werden.',
      feature: 'Funktion', description: 'Beschreibung', control: 'Steuerung', cloud: 'Cloud', local: 'Lokal',
      enabled: 'Aktiv', noFeatures: 'Keine Experimente.', featureSet: '{name} {state}.',
      on: 'ein', off: 'aus', featuresReset: 'Alle Funktionen sind wieder auf ihrem Standard.',
      dataTitle: 'Daten', dataLead: 'Telemetrie, Web-View-Leistung und Anfrageprotokolle des Clients.',
      'data.telemetry': 'Telemetrie', 'data.webview': 'Web-View-Leistung', 'data.lifecycle': 'Anfrage-Lebenszyklen',
      'data.records': 'Web-Anfrageprotokolle',
      productType: 'Produkttyp', allTypes: 'Alle Typen', previous: 'Zurück', next: 'Weiter',
      pageN: 'Seite {n}', type: 'Typ', noFiles: 'Keine Telemetriedateien.',
      exportFile: 'Exportieren', fileExported: 'Die Datei wurde in den Log-Ordner exportiert.', selectFile: 'Wählen Sie eine Datei, um ihren Inhalt zu sehen.',
      summary: 'Übersicht', get: 'Abrufen', lifecycleType: 'Ansicht',
      'lc.recent': 'Letzte Anfragen', 'lc.networkPerformance': 'Netzwerkleistung', 'lc.errorAnalysis': 'Fehleranalyse',
      noData: 'Noch nichts anzuzeigen.', records: 'Protokolldateien', noRecords: 'Keine Protokolldateien.',
      general: 'Allgemein', statistics: 'Statistik', pending: 'Nicht abgeschlossene Anfragen',
      websockets: 'WebSocket-Verbindungen',
      exportLead: 'Die Ergebnisse dieser Sitzung für den Support speichern.',
      exportAll: 'Alle Ergebnisse exportieren', exportAllLead: 'Schreibt alle Ergebnisse dieser Sitzung in eine JSON-Datei im Log-Ordner.',
      exported: 'Gespeichert. Die Datei liegt im Log-Ordner (diag_data_…).', includes: 'Derzeit enthalten',
      history: 'Lokaler Verlauf', historyLead: 'In dieser Sitzung geprüfte Ziele und Einstellungen dieser Seite.',
      sessionHistory: 'Diese Sitzung', pageSettings: 'Seiteneinstellungen', key: 'Schlüssel', clear: 'Leeren',
      noHistory: 'Noch nichts aufgezeichnet.', cleared: 'Geleert.',
      'note.settingChange': 'Einstellungen geändert', 'note.settingChangeText': 'Datenansicht {dv} · Nutzungsstatistik {tp}',
      'note.dataViewer': 'Der Client möchte die Datenansicht zeigen.',
      'note.testCert': 'Der Client möchte das Zertifikat von {url} prüfen.',
      'note.testMeeting': 'Der Client möchte einen Meeting-Test; er läuft im Meeting-Fenster des Clients.',
      'note.PTLogined': 'Der Client hat sich angemeldet.', 'note.newEvent': 'Neue Telemetriedaten sind eingetroffen.',
      lostTitle: 'Verbindung verloren', lostText: 'Die Seite hat die Verbindung zu korvo-diag verloren. Starten Sie es neu, falls es beendet wurde, und verbinden Sie dann erneut.',
      reconnect: 'Neu verbinden', takenTitle: 'In einem anderen Fenster geöffnet',
      takenText: 'Die Diagnoseseite wurde in einem anderen Fenster geöffnet. Sie kann nur in einem Fenster zugleich genutzt werden.',
      useHere: 'Hier verwenden', noAnswer: 'Das Modul hat nicht rechtzeitig geantwortet.',
      'code.unknown': 'Das Modul meldete ein unerwartetes Problem (Code {code}).',
      'code.106000': 'Die Seite hat eine Anfrage ohne Aufruf-ID gesendet.',
      'code.106001': 'Die Anfrage nannte keinen Befehl.',
      'code.106002': 'Die Anfrage enthielt keine Parameter.',
      'code.106003': 'Dieser Befehl ist in dieser Client-Version nicht verfügbar.',
      'code.106004': 'Bitte warten Sie einen Moment, bevor Sie es erneut versuchen.',
      'code.106005': 'Der Testtyp ist ungültig.',
      'code.106006': 'Diese Diagnose läuft bereits.',
      'code.106007': 'Die Diagnose konnte nicht gestartet werden.',
      'code.106008': 'Dieser Test ist in diesem Client nicht verfügbar.',
      'code.106009': 'Der Log-Ordner wurde nicht gefunden.',
      'code.106010': 'Das Speicherprotokoll konnte nicht in eine Datei geschrieben werden.',
      'code.106011': 'Der Ordner konnte nicht angezeigt werden.',
      'code.106012': 'Das Speicherprotokoll ist ausgeschaltet.',
      'code.106013': 'Die Datei konnte im Log-Ordner nicht angelegt werden.',
      'code.106014': 'Die Protokoll-ID ist ungültig.',
      'code.106015': 'Dieses Protokoll gibt es nicht.',
      'code.106016': 'Den Testanbieter gibt es nicht.',
      'code.106017': 'Der Log-Ordner konnte nicht angelegt werden.',
      'code.106020': 'Die Zertifikatsangaben sind unvollständig.',
      'code.106021': 'Der Zertifikatsbetrachter konnte nicht geöffnet werden.',
      'code.106022': 'Es gibt keinen Zertifikatstext zum Speichern.',
      'code.106023': 'Der Zertifikatstext ist zu lang zum Speichern.',
      'code.106024': 'Die Seite verlangte eine unbekannte Speicheroperation.',
      'code.106026': 'Die Seite nannte keinen gültigen Schlüssel.',
      'code.106027': 'Zu viele Schlüssel auf einmal (höchstens zehn).',
      'code.106028': 'Bitte melden Sie sich zuerst im Client an.',
      'code.106029': 'Dieses Konto hat diese Funktion nicht.',
      'code.106030': 'Der Dienst antwortete mit einem HTTP-Fehler.',
      'code.106031': 'Ein Test dieser Art läuft bereits; versuchen Sie es danach erneut.',
      'code.106032': 'Die Anfrage war ungültig.',
      'code.106033': 'Ein interner Fehler hat die Anfrage abgebrochen.',
      'code.106034': 'Das Meeting konnte nicht gestartet werden.',
      'code.106035': 'Es gibt kein kürzliches Meeting.',
      'code.106037': 'Die Seiteneinstellungen konnten nicht gespeichert werden.',
      'code.106039': 'Der Test wartet, bis ein anderer beendet ist.',
      'code.106040': 'Zeitüberschreitung beim Test.',
      'code.106041': 'Es kam keine Antwort.',
      'code.106042': 'Einige Pakete gingen verloren.',
      'code.106043': 'Name oder Wert der Richtlinie ist ungültig.',
      'code.106044': 'Das Ping-Werkzeug fehlt auf diesem Computer.',
      'code.106045': 'Das mtr-Werkzeug fehlt auf diesem Computer.',
      'code.106046': 'Das Traceroute-Werkzeug fehlt auf diesem Computer.',
    },
  };
  const LANG = (navigator.languages && navigator.languages.length ? navigator.languages : [navigator.language || 'en'])
    .map((l) => String(l).slice(0, 2).toLowerCase()).find((l) => TEXTS[l]) || 'en';
  document.documentElement.lang = LANG;

  function t(key, vars) {
    const text = TEXTS[LANG][key] ?? TEXTS.en[key] ?? key;
    return vars ? text.replace(/\{(\w+)\}/g, (m, k) => (vars[k] ?? m)) : text;
  }
  // Every result code the page can meet, as a sentence a person can act on.
  function codeText(code) {
    if (code === 'timeout') return t('noAnswer');
    return TEXTS.en['code.' + code] ? t('code.' + code) : t('code.unknown', { code });
  }
  function failureText(failure) {
    if (failure && failure.code != null) return codeText(failure.code);
    return t('code.unknown', { code: '?' });
  }

  // ---------------------------------------------------------------- DOM helpers
  const SVG = 'http://www.w3.org/2000/svg';
  function h(tag, props, ...kids) {
    const el = document.createElement(tag);
    for (const [k, v] of Object.entries(props || {})) {
      if (v == null || v === false) continue;
      if (k === 'class') el.className = v;
      else if (k === 'text') el.textContent = v;
      else if (k === 'style') el.style.cssText = v;  // through the CSSOM: the page allows no inline styles
      else if (k.startsWith('on')) el.addEventListener(k.slice(2), v);
      else el.setAttribute(k, v === true ? '' : v);
    }
    append(el, kids);
    return el;
  }
  function append(el, kids) {
    for (const kid of kids.flat(Infinity)) {
      if (kid == null || kid === false) continue;
      el.append(kid instanceof Node ? kid : String(kid));
    }
    return el;
  }
  function fill(el, ...kids) { el.replaceChildren(); return append(el, kids); }
  function svg(tag, attrs) {
    const el = document.createElementNS(SVG, tag);
    for (const [k, v] of Object.entries(attrs || {})) {
      if (k === 'style') el.style.cssText = v;
      else el.setAttribute(k, v);
    }
    return el;
  }
  function icon(name) {
    const el = svg('svg', { 'aria-hidden': 'true', focusable: 'false' });
    el.append(svg('use', { href: 'icons.svg#' + name }));
    return el;
  }
  function button(label, onclick, opts = {}) {
    return h('button', { type: 'button', class: 'btn ' + (opts.kind || ''), onclick, disabled: opts.disabled },
      opts.icon ? icon(opts.icon) : null, label);
  }
  function card(title, lead, ...body) {
    return h('section', { class: 'card' },
      h('div', { class: 'card-head' }, h('div', {}, h('h2', { text: title }), lead ? h('p', { text: lead }) : null)),
      body);
  }
  function cardWithActions(title, lead, actions, ...body) {
    const c = card(title, lead, ...body);
    append(c.firstChild, [h('div', { class: 'row' }, actions)]);
    return c;
  }
  function banner(kind, text) {
    return h('div', { class: 'banner ' + kind, role: kind === 'bad' ? 'alert' : null },
      icon(kind === 'ok' ? 'check' : kind === 'info' ? 'info' : 'alert'), h('span', { text }));
  }
  function empty(text) { return h('div', { class: 'empty' }, h('img', { src: 'empty.svg', alt: '' }), h('p', { text })); }
  function table(columns, rows, opts = {}) {
    const head = h('tr', {}, columns.map((c) => h('th', { class: c.num ? 'num' : null, scope: 'col', text: c.label })));
    const body = h('tbody', {}, rows);
    return h('div', { class: 'table-wrap', style: opts.maxHeight ? `max-height:${opts.maxHeight}px` : null },
      h('table', {}, h('thead', {}, head), body));
  }
  function kv(pairs) {
    return h('dl', { class: 'kv' }, pairs.filter(Boolean).map(([k, v, mono]) => [
      h('dt', { text: k }), h('dd', { class: mono ? 'mono' : null }, v == null || v === '' ? '—' : v)]));
  }
  function field(label, control, grow) {
    return h('label', { class: 'field' + (grow ? ' grow' : '') }, h('span', { text: label }), control);
  }
  function segmented(options, value, onchange) {
    const group = h('div', { class: 'seg', role: 'group' });
    for (const [v, label] of options) {
      group.append(h('button', {
        type: 'button', 'aria-pressed': String(v === value),
        onclick: (event) => {
          for (const b of group.children) b.setAttribute('aria-pressed', String(b === event.currentTarget));
          onchange(v);
        },
      }, label));
    }
    return group;
  }
  function ms(value) { return value == null || Number.isNaN(+value) ? '—' : (+value).toFixed(+value < 10 ? 2 : 1); }
  function pretty(value) { return h('pre', { class: 'json', text: JSON.stringify(value, null, 2) }); }
  function toast(text, kind = 'info', title = null) {
    const box = document.getElementById('toasts');
    const el = h('div', { class: 'toast' }, icon(kind === 'bad' ? 'alert' : kind === 'ok' ? 'check' : 'info'),
      h('div', {}, title ? h('b', { text: title }) : null, text));
    box.append(el);
    setTimeout(() => el.remove(), kind === 'bad' ? 8000 : 3500);
    while (box.children.length > 4) box.firstChild.remove();
  }
  function errorToast(failure) { toast(failureText(failure), 'bad'); }

  // ---------------------------------------------------------------- the bridge
  const sdk = window.korvoSdk || (window.korvoSdk = {});
  const bridge = {
    callSeq: 0,
    taskSeq: 0,
    calls: new Map(),   // jsCallId -> function(message)
    tasks: new Map(),   // taskId -> function(message)
    notes: new Map(),   // msg_type -> [function(message)]

    send(message) { sdk.js2native(JSON.stringify(message)); },
    nextCallId() { this.callSeq += 1; return 'p' + this.callSeq; },

    // A command with one reply. Commands that answer only when they fail are taken as done
    // after a short quiet time (`quiet`).
    command(functionName, params = {}, { quiet = false } = {}) {
      const jsCallId = this.nextCallId();
      return new Promise((resolve, reject) => {
        const finish = (fn, value) => { clearTimeout(timer); this.calls.delete(jsCallId); fn(value); };
        const timer = setTimeout(() => (quiet ? finish(resolve, null) : finish(reject, { code: 'timeout' })),
          quiet ? 1500 : 20000);
        this.calls.set(jsCallId, (m) => (m.code && m.success === false ? finish(reject, m) : finish(resolve, m)));
        this.send({ functionName, jsCallId, params: { context: {}, ...params } });
      });
    },

    // A task: reports go to handlers.update / error; handlers.end(reason, message) once it is over
    // ("stop" with stopType, or "fail" for a start error).
    task(taskType, params, handlers, { timeout = 32000, context = {} } = {}) {
      this.taskSeq += 1;
      const taskId = this.taskSeq;
      const jsCallId = this.nextCallId();
      let over = false;
      const end = (reason, m) => {
        if (over) return;
        over = true;
        this.tasks.delete(String(taskId));
        this.calls.delete(jsCallId);
        if (handlers.end) handlers.end(reason, m);
      };
      const onMessage = (m) => {
        if (m.msg_type === 'stop') end('stop', m);
        else if (m.msg_type === 'error') { if (handlers.error) handlers.error(m); }
        else if (m.msg_type == null && m.success === false) end('fail', m);
        else if (handlers.update) handlers.update(m);
      };
      // Some providers answer under the call id alone, without the task id.
      this.tasks.set(String(taskId), onMessage);
      this.calls.set(jsCallId, onMessage);
      this.send({ functionName: 'StartDiagnostic', jsCallId,
        params: { context, timeout, taskId, taskType, ...params } });
      return {
        id: taskId,
        get over() { return over; },
        stop: () => this.command('StopDiagnostic', { tasks: [{ taskId, context: {} }], report: true },
          { quiet: true }).catch(errorToast),
      };
    },

    // The reports of a short task, collected until it ends.
    collect(taskType, params = {}, opts = {}) {
      return new Promise((resolve, reject) => {
        const updates = [];
        this.task(taskType, params, {
          update: (m) => updates.push(m),
          error: (m) => updates.push(m),
          end: (reason, m) => (reason === 'fail' ? reject(m) : resolve(updates)),
        }, opts);
      });
    },

    on(type, fn) { if (!this.notes.has(type)) this.notes.set(type, []); this.notes.get(type).push(fn); },
    emit(type, m) { for (const fn of this.notes.get(type) || []) fn(m); },

    receive(argument) {
      let m = argument;
      if (typeof m === 'string') {
        try { m = JSON.parse(m); } catch (e) { return; }
      }
      if (m && typeof m === 'object' && m.data && typeof m.data === 'object') m = m.data;
      if (!m || typeof m !== 'object') return;
      if (!m.jsCallId) { this.emit(m.msg_type, m); return; }
      const task = m.taskId != null ? this.tasks.get(String(m.taskId)) : null;
      if (task) task(m);
      else if (this.calls.has(m.jsCallId)) this.calls.get(m.jsCallId)(m);
      if (m.context && typeof m.context === 'object' && m.context.page) this.emit(m.context.page, m);
    },
  };
  sdk.native2js = (argument) => bridge.receive(argument);

  // The WebSocket of korvo-diag serve, unless a host web view already provides js2native.
  const connection = {
    socket: null,
    waiting: [],  // texts the page sent before the socket opened
    send(text) {
      if (this.socket && this.socket.readyState === WebSocket.OPEN) this.socket.send(text);
      else this.waiting.push(text);
    },
    status(kind) {
      const el = document.getElementById('conn');
      el.className = 'status ' + kind;
      document.getElementById('conn-text').textContent =
        t(kind === 'online' ? 'connected' : kind === 'offline' ? 'disconnected' : 'connecting');
    },
    open(onOpen) {
      const url = new URL('ws', location.href);
      url.protocol = location.protocol === 'https:' ? 'wss:' : 'ws:';
      const socket = new WebSocket(url.href);
      this.socket = socket;
      this.status('connecting');
      socket.onopen = () => {
        this.status('online');
        overlay(null);
        for (const text of this.waiting.splice(0)) socket.send(text);
        onOpen();
      };
      socket.onmessage = (event) => bridge.receive(String(event.data));
      socket.onclose = (event) => {
        if (this.socket !== socket) return;
        this.status('offline');
        if (event.code === 4001) overlay('taken', () => this.open(onOpen));
        else overlay('lost', () => this.open(onOpen));
      };
    },
  };
  function overlay(kind, retry) {
    const box = document.getElementById('overlay');
    box.hidden = !kind;
    if (!kind) return;
    document.getElementById('overlay-title').textContent = t(kind === 'taken' ? 'takenTitle' : 'lostTitle');
    document.getElementById('overlay-text').textContent = t(kind === 'taken' ? 'takenText' : 'lostText');
    const again = document.getElementById('overlay-retry');
    again.textContent = t(kind === 'taken' ? 'useHere' : 'reconnect');
    again.onclick = retry;
    again.focus();
  }

  // ---------------------------------------------------------------- session state
  // What "Export all results" saves, filled by the views as tests finish.
  const results = { advancedTest: {}, meetingTest: null, meshTest: null, networkTest: {}, pingTest: {}, appSetting: {} };
  const sessionTargets = [];
  function rememberTarget(kind, target) {
    sessionTargets.unshift({ kind, target, at: new Date().toISOString() });
    sessionTargets.length = Math.min(sessionTargets.length, 10);
    const data = {};
    sessionTargets.forEach((entry, i) => { data['t' + i] = entry; });
    bridge.command('History', { operation: 2, data }, { quiet: true }).catch(() => {});
  }
  let lastCertificate = null;
  const certListeners = [];

  // ---------------------------------------------------------------- plots
  function rttPlot(values) {
    const width = 640, height = 160, left = 36, bottom = 18, top = 8;
    const plot = svg('svg', { class: 'plot', viewBox: `0 0 ${width} ${height}`, preserveAspectRatio: 'none',
      role: 'img', 'aria-label': t('rttPlot') });
    const answered = values.filter((v) => v != null);
    const max = Math.max(1, ...answered) * 1.15;
    const y = (v) => top + (height - top - bottom) * (1 - v / max);
    const step = (width - left - 8) / Math.max(1, values.length - 1);
    for (let i = 0; i <= 3; i += 1) {
      const v = (max * i) / 3;
      plot.append(svg('line', { class: 'grid', x1: left, x2: width, y1: y(v), y2: y(v) }));
      const label = svg('text', { class: 'axis', x: 2, y: y(v) + 3 });
      label.textContent = v.toFixed(v < 10 ? 1 : 0);
      plot.append(label);
    }
    const points = [];
    values.forEach((v, i) => {
      const x = left + i * step;
      if (v == null) plot.append(svg('rect', { class: 'lost', x: x - 1.5, y: top, width: 3, height: height - top - bottom }));
      else points.push([x, y(v)]);
    });
    if (points.length > 1) {
      const d = points.map(([x, py], i) => `${i ? 'L' : 'M'}${x.toFixed(1)},${py.toFixed(1)}`).join('');
      plot.append(svg('path', { class: 'area', d: `${d}L${points[points.length - 1][0]},${height - bottom}L${points[0][0]},${height - bottom}Z` }));
      plot.append(svg('path', { class: 'line', d }));
    }
    if (points.length <= 60) points.forEach(([x, py]) => plot.append(svg('circle', { class: 'dot', cx: x, cy: py, r: 2.5 })));
    return plot;
  }
  function hopPlot(hops) {
    const rowHeight = 22, left = 34, width = 640;
    const height = Math.max(1, hops.length) * rowHeight + 8;
    const plot = svg('svg', { class: 'plot', viewBox: `0 0 ${width} ${height}`, style: `height:${height}px`,
      preserveAspectRatio: 'xMinYMin meet',
      role: 'img', 'aria-label': t('hopPlot') });
    const max = Math.max(1, ...hops.map((hop) => hop.worst || hop.avg || 0)) * 1.1;
    const x = (v) => left + (width - left - 60) * (v / max);
    hops.forEach((hop, i) => {
      const cy = 4 + i * rowHeight + rowHeight / 2;
      const label = svg('text', { class: 'label', x: 4, y: cy + 4 });
      label.textContent = hop.index;
      plot.append(label, svg('line', { class: 'grid', x1: left, x2: width, y1: cy, y2: cy }));
      if (hop.avg == null) return;
      plot.append(svg('line', { class: 'range', x1: x(hop.best ?? hop.avg), x2: x(hop.worst ?? hop.avg), y1: cy, y2: cy }));
      plot.append(svg('circle', { class: 'dot', cx: x(hop.avg), cy, r: 4 }));
      const value = svg('text', { class: 'label', x: x(hop.worst ?? hop.avg) + 8, y: cy + 4 });
      value.textContent = ms(hop.avg);
      plot.append(value);
    });
    return plot;
  }

  // A run's progress line: elapsed time against the planned duration, and what was sent.
  function progressLine() {
    const text = h('span');
    const bar = h('i');
    const el = h('div', { class: 'progress', hidden: true }, h('div', { class: 'bar' }, bar), text);
    let timer = null, started = 0;
    return {
      el,
      start(total, describe) {
        started = Date.now();
        el.hidden = false;
        const tick = () => {
          const elapsed = Math.round((Date.now() - started) / 1000);
          bar.style.width = Math.min(100, (100 * elapsed) / Math.max(1, total)) + '%';
          text.textContent = describe(elapsed, total);
        };
        tick();
        clearInterval(timer);
        timer = setInterval(tick, 500);
        this.refresh = tick;
      },
      refresh() {},
      hide() { clearInterval(timer); el.hidden = true; },
      end(label) {
        clearInterval(timer);
        bar.style.width = '100%';
        text.textContent = label + ' · ' + text.textContent;
      },
    };
  }

  // A start/stop button pair for a run.
  function runButtons(onStart) {
    let run = null;
    const startButton = button(t('start'), () => onStart(), { kind: 'primary', icon: 'play' });
    const stopButton = button(t('stop'), () => run && run.stop(), { icon: 'stop' });
    stopButton.hidden = true;
    return {
      els: [startButton, stopButton],
      running(task) {
        if (task.over) return;  // it ended before it was shown as running
        run = task; startButton.hidden = true; stopButton.hidden = false; stopButton.focus();
      },
      idle() { run = null; startButton.hidden = false; stopButton.hidden = true; },
      get busy() { return run != null; },
    };
  }

  function targetInput(value) {
    return h('input', { type: 'text', value, spellcheck: 'false', autocomplete: 'off', placeholder: t('targetHint') });
  }

  // ---------------------------------------------------------------- network: adapters
  function adaptersView() {
    const body = h('div', {}, empty(t('loading')));
    const load = () => {
      fill(body, empty(t('loading')));
      bridge.collect('networkInfo').then((updates) => {
        const payload = (updates.find((m) => m.payload) || {}).payload || {};
        results.networkTest.networkInfo = payload;
        const adapters = payload.adapter_list || [];
        const list = (a) => (a && a.length ? h('div', { class: 'mono' }, a.map((ip) => h('div', { text: ip }))) : '—');
        const proxy = payload.proxy_setting;
        fill(body,
          adapters.length ? table(
            [{ label: t('adapter') }, { label: t('state') }, { label: t('mac') }, { label: t('ipv4') }, { label: t('ipv6') }],
            adapters.map((a) => h('tr', {},
              h('td', {}, h('b', { text: a.name || '—' })),
              h('td', {}, h('span', { class: 'pill ' + (a.is_activate ? 'ok' : ''), text: t(a.is_activate ? 'active' : 'inactive') })),
              h('td', { class: 'mono', text: a.mac_address || '—' }),
              h('td', {}, list(a.ipv4_address)),
              h('td', {}, list(a.ipv6_address))))) : empty(t('noAdapters')),
          h('div', { class: 'mt' }, kv([[t('proxy'), proxyText(proxy), true]])));
      }).catch((m) => fill(body, banner('bad', failureText(m))));
    };
    const view = cardWithActions(t('adaptersTitle'), t('adaptersLead'),
      [button(t('refresh'), load, { icon: 'refresh' })], body);
    return { el: view, show: () => { if (!view.dataset.loaded) { view.dataset.loaded = '1'; load(); } } };
  }
  function proxyText(proxy) {
    if (proxy == null || proxy === '' || (typeof proxy === 'object' && !Object.keys(proxy).length)) return t('noProxy');
    if (typeof proxy === 'string') return proxy;
    return Object.entries(proxy).map(([k, v]) => `${k}: ${typeof v === 'object' ? JSON.stringify(v) : v}`).join(' · ');
  }

  // ---------------------------------------------------------------- network: ping
  function pingView() {
    let mode = 'ping';
    const target = targetInput('127.0.0.1');
    const duration = h('input', { type: 'number', min: '5', max: '600', value: '10' });
    const durationField = field(t('duration'), duration);
    const progress = progressLine();
    const status = h('div');
    const routeLine = h('p', { class: 'muted small' });
    const output = h('div', { class: 'mt' });
    const buttons = runButtons(start);
    const modes = segmented([['ping', t('modePing')], ['multiPing', t('modeMulti')]], mode, (v) => {
      mode = v; durationField.hidden = v !== 'ping';
    });

    function start() {
      const host = target.value.trim();
      if (!host || buttons.busy) return;
      const seconds = Math.max(5, Math.min(600, parseInt(duration.value, 10) || 10));
      const replies = [];
      let stats = null;
      fill(status); fill(routeLine); fill(output);
      const render = () => {
        const lost = replies.filter((r) => r.rtt == null).length;
        const rtts = replies.filter((r) => r.rtt != null).map((r) => r.rtt);
        const body = [];
        if (mode === 'multiPing' && stats) {
          body.push(h('div', { class: 'stats' },
            stat(t('sent'), stats.packetSend), stat(t('received'), stats.packageReceived),
            stat(t('loss'), `${+stats.packageLost || 0} %`), stat(t('min'), ms(stats.minimum) + ' ms'),
            stat(t('avg'), ms(stats.average) + ' ms'), stat(t('max'), ms(stats.maximum) + ' ms')));
        }
        if (replies.length) {
          body.push(h('div', { class: 'stats' },
            stat(t('sent'), replies.length), stat(t('received'), replies.length - lost),
            stat(t('loss'), `${Math.round((100 * lost) / replies.length)} %`),
            stat(t('min'), rtts.length ? ms(Math.min(...rtts)) + ' ms' : '—'),
            stat(t('avg'), rtts.length ? ms(rtts.reduce((a, b) => a + b, 0) / rtts.length) + ' ms' : '—'),
            stat(t('max'), rtts.length ? ms(Math.max(...rtts)) + ' ms' : '—')));
          body.push(h('h3', { class: 'mt', text: t('rttPlot') }), rttPlot(replies.map((r) => r.rtt)));
          body.push(h('h3', { class: 'mt', text: t('replies') }), table(
            [{ label: t('seq'), num: true }, { label: t('from') }, { label: t('ttl'), num: true }, { label: t('time'), num: true }, { label: t('status') }],
            replies.slice(-200).map((r) => h('tr', {},
              h('td', { class: 'num', text: r.seq }), h('td', { class: 'mono', text: r.ip || '—' }),
              h('td', { class: 'num', text: r.ttl || '—' }), h('td', { class: 'num', text: r.rtt == null ? '—' : ms(r.rtt) + ' ms' }),
              h('td', {}, h('span', { class: 'pill ' + (r.rtt == null ? 'bad' : 'ok'), text: r.rtt == null ? (r.des || t('noReply')) : t('ok') })))),
            { maxHeight: 260 }));
        }
        fill(output, body);
        const box = output.querySelector('.table-wrap');
        if (box) box.scrollTop = box.scrollHeight;
      };
      const run = bridge.task(mode, { url: host, consist_time: seconds }, {
        update(m) {
          const p = m.payload || {};
          if (p.local_info || p.remote_info) {
            routeLine.textContent = t('route', { local: (p.local_info || {}).ip || '—',
              remote: [(p.remote_info || {}).ip, (p.remote_info || {}).domain].filter(Boolean).join(' · ') || host });
            return;
          }
          if (mode === 'multiPing') {
            stats = p;
            const code = m.code;
            fill(status, code === 106041 ? banner('bad', t('multiFailed')) : code === 106042 ? banner('warn', t('multiPartly')) : banner('ok', t('multiOk')));
          } else {
            const answered = (p.status || 0) === 0 && (p.rtt > 0 || p.ip);
            replies.push({ seq: replies.length + 1, ip: p.ip, ttl: p.ttl, rtt: answered ? +p.rtt : null, des: p.des });
          }
          render();
          progress.refresh();
        },
        error(m) { fill(status, banner('bad', sniffError(m))); },
        end(reason, m) {
          buttons.idle();
          if (reason === 'fail') {
            progress.hide();
            fill(status, banner('bad', failureText(m)));
          } else {
            progress.end(t(m && m.stopType === 'manual' ? 'stopped' : 'finished'));
          }
          results.pingTest[mode] = { target: host, replies, statistics: stats, endedAt: new Date().toISOString() };
        },
      }, { timeout: (seconds + 30) * 1000 });
      rememberTarget(mode, host);
      buttons.running(run);
      const total = mode === 'ping' ? seconds : 4;
      progress.start(total, (elapsed) => t('progress', { elapsed: Math.min(elapsed, total), total,
        sent: mode === 'ping' ? replies.length : (stats ? stats.packetSend : 0),
        received: mode === 'ping' ? replies.filter((r) => r.rtt != null).length : (stats ? stats.packageReceived : 0) }));
    }
    const el = card(t('pingTitle'), t('pingLead'),
      h('form', { class: 'row', onsubmit: (e) => { e.preventDefault(); start(); } },
        field(t('target'), target, true), durationField,
        h('div', { class: 'field' }, h('span', { text: '\u00a0' }), modes),
        h('div', { class: 'field' }, h('span', { text: '\u00a0' }), h('div', { class: 'row' }, buttons.els))),
      progress.el, routeLine, status, output);
    return { el, show() {} };
  }
  function stat(label, value) { return h('div', { class: 'stat' }, h('b', { text: value }), h('span', { text: label })); }
  function sniffError(m) {
    const p = m.payload || {};
    if (m.code === 106040) return codeText(106040);
    return p.curl_err_msg || p.des || (m.code ? codeText(m.code) : codeText(106033));
  }

  // ---------------------------------------------------------------- network: route (mtr, traceroute)
  function routeView() {
    let mode = 'mtr';
    const target = targetInput('127.0.0.1');
    const duration = h('input', { type: 'number', min: '5', max: '600', value: '20' });
    const progress = progressLine();
    const status = h('div');
    const routeLine = h('p', { class: 'muted small' });
    const output = h('div', { class: 'mt' });
    const buttons = runButtons(start);
    const modes = segmented([['mtr', t('modeMtr')], ['tr', t('modeTr')]], mode, (v) => { mode = v; });

    function start() {
      const host = target.value.trim();
      if (!host || buttons.busy) return;
      const seconds = Math.max(5, Math.min(600, parseInt(duration.value, 10) || 20));
      const hops = new Map();
      fill(status); fill(routeLine); fill(output);
      const render = () => {
        const list = [...hops.values()].sort((a, b) => a.index - b.index);
        fill(output,
          table([{ label: t('hop'), num: true }, { label: t('host') }, { label: t('lossPct'), num: true }, { label: t('sent'), num: true },
            { label: t('last'), num: true }, { label: t('avg'), num: true }, { label: t('best'), num: true }, { label: t('worst'), num: true },
            { label: t('jitter'), num: true }, { label: t('stdev'), num: true }],
          list.map((hop) => h('tr', {},
            h('td', { class: 'num', text: hop.index }),
            h('td', { class: 'mono' }, hop.hosts.length ? hop.hosts.join(', ') : '???', hop.dest ? h('span', { class: 'pill info', style: 'margin-left:8px', text: '✓' }) : null),
            h('td', { class: 'num', text: hop.loss == null ? '—' : (+hop.loss).toFixed(1) }),
            h('td', { class: 'num', text: hop.sent ?? '—' }),
            h('td', { class: 'num', text: ms(hop.last) }), h('td', { class: 'num', text: ms(hop.avg) }),
            h('td', { class: 'num', text: ms(hop.best) }), h('td', { class: 'num', text: ms(hop.worst) }),
            h('td', { class: 'num', text: ms(hop.jitter) }), h('td', { class: 'num', text: ms(hop.stdev) })))),
          list.length ? [h('h3', { class: 'mt', text: t('hopPlot') }), hopPlot(list)] : null);
      };
      const run = bridge.task(mode, { url: host, consist_time: seconds }, {
        update(m) {
          const p = m.payload || {};
          if (p.local_info || p.remote_info) {
            routeLine.textContent = t('route', { local: (p.local_info || {}).ip || '—',
              remote: [(p.remote_info || {}).ip, (p.remote_info || {}).domain].filter(Boolean).join(' · ') || host });
            return;
          }
          const index = p.index || hops.size + 1;
          const previous = hops.get(index);
          hops.set(index, mode === 'mtr' ? mtrHop(p, previous) : trHop(p));
          render();
          progress.refresh();
        },
        error(m) { fill(status, banner('bad', sniffError(m))); },
        end(reason, m) {
          buttons.idle();
          if (reason === 'fail') {
            progress.hide();
            fill(status, banner('bad', failureText(m)));
          } else {
            progress.end(t(m && m.stopType === 'manual' ? 'stopped' : 'finished'));
          }
          results.advancedTest[mode] = { target: host, hops: [...hops.values()], endedAt: new Date().toISOString() };
        },
      }, { timeout: (seconds + 60) * 1000 });
      rememberTarget(mode, host);
      buttons.running(run);
      progress.start(seconds, (elapsed) => t('progressRoute', { elapsed: Math.min(elapsed, seconds), total: seconds, hops: hops.size }));
    }
    const el = card(t('routeTitle'), t('routeLead'),
      h('form', { class: 'row', onsubmit: (e) => { e.preventDefault(); start(); } },
        field(t('target'), target, true), field(t('duration'), duration),
        h('div', { class: 'field' }, h('span', { text: '\u00a0' }), modes),
        h('div', { class: 'field' }, h('span', { text: '\u00a0' }), h('div', { class: 'row' }, buttons.els))),
      progress.el, routeLine, status, output);
    return { el, show() {} };
  }
  // One mtr hop as the table shows it. The report carries running statistics; the latest RTT is
  // the mean of the replies that arrived since the previous report of this hop.
  function mtrHop(p, previous) {
    const received = Math.round((p.send || 0) * (1 - (p.lose || 0) / 100));
    let last = previous ? previous.last : null;
    if ((p.lose || 0) >= 100) return { index: p.index, hosts: p.ip_list || [], dest: p.is_dest, loss: p.lose, sent: p.send,
      received: 0, last: null, avg: null, best: null, worst: null, jitter: null, stdev: null };
    if (p.avg_rtt > 0) {
      const before = previous ? previous.received : 0;
      last = received > before && previous
        ? (p.avg_rtt * received - previous.avg * before) / (received - before) : p.avg_rtt;
    }
    return { index: p.index, hosts: p.ip_list || [], dest: p.is_dest, loss: p.lose, sent: p.send, received,
      last, avg: p.avg_rtt > 0 ? p.avg_rtt : null, best: p.best_rtt > 0 ? p.best_rtt : null,
      worst: p.wst_rtt > 0 ? p.wst_rtt : null, jitter: p.j_last, stdev: p.std_dev };
  }
  function trHop(p) {
    const answered = (p.status || 0) === 0 && p.ip;
    return { index: p.index, hosts: p.ip ? [p.ip] : [], dest: p.is_dest, loss: answered ? 0 : 100, sent: 1,
      last: answered ? p.rtt : null, avg: answered ? p.rtt : null, best: answered ? p.rtt : null,
      worst: answered ? p.rtt : null, jitter: null, stdev: null };
  }

  // ---------------------------------------------------------------- network: HTTP visit
  // The host's web service measures each phase once, so the phases add up to the total.
  const PHASES = [
    ['dns', 'dns_ms'], ['connect', 'connect_ms'], ['tls', 'tls_ms'],
    ['wait', 'ttfb_ms'], ['transfer', 'transfer_ms'],
  ];
  function timingOf(p) {
    const phases = PHASES.filter(([, key]) => typeof p[key] === 'number')
      .map(([phase, key]) => [phase, Math.max(0, p[key])]);
    return { phases, total: typeof p.total_ms === 'number' ? p.total_ms : null };
  }
  function httpView() {
    const target = targetInput('');
    target.placeholder = 'https://meet.example.com';
    const output = h('div');
    const buttons = runButtons(start);
    function start() {
      const url = target.value.trim();
      if (!url || buttons.busy) return;
      fill(output, h('p', { class: 'muted mt', text: t('loading') }));
      const run = bridge.task('webservice', { url }, {
        update(m) { showResult(m); },
        error(m) { showResult(m); },
        end(reason, m) { buttons.idle(); if (reason === 'fail') fill(output, banner('bad', failureText(m))); },
      }, { timeout: 60000 });
      rememberTarget('http', url);
      buttons.running(run);
    }
    function showResult(m) {
      const p = m.payload || {};
      results.networkTest.http = { url: target.value.trim(), result: p, code: m.code || 0 };
      const failed = m.code === 106040 || (p.curl_err_code && p.curl_err_code !== 0);
      const status = p.http_code;
      const { phases, total } = timingOf(p);
      const sum = phases.reduce((a, [, v]) => a + v, 0) || 1;
      fill(output,
        failed ? banner('bad', t('httpFailed', { reason: m.code === 106040 ? codeText(106040) : (p.curl_err_msg || codeText(106033)) }))
          : status === 200 ? banner('ok', t('httpOk')) : banner('warn', t('httpBadStatus', { status: status ?? '—' })),
        h('div', { class: 'stats' }, stat(t('httpStatus'), status ?? '—'),
          total != null ? stat(t('total'), ms(total) + ' ms') : null,
          phases.map(([phase, v]) => stat(t('phase.' + phase), ms(v) + ' ms'))),
        phases.length ? [
          h('div', { class: 'timing', role: 'img', 'aria-label': phases.map(([k, v]) => `${t('phase.' + k)} ${ms(v)} ms`).join(', ') },
            phases.map(([phase, v]) => h('i', { class: 't-' + phase, style: `width:${(100 * v) / sum}%`, title: `${t('phase.' + phase)} ${ms(v)} ms` }))),
          h('div', { class: 'legend' }, phases.map(([phase]) => h('span', { class: 't-' + phase, style: 'background:none', text: t('phase.' + phase) })))] : null);
    }
    const el = card(t('httpTitle'), t('httpLead'),
      h('form', { class: 'row', onsubmit: (e) => { e.preventDefault(); start(); } },
        field(t('url'), target, true),
        h('div', { class: 'field' }, h('span', { text: '\u00a0' }), h('div', { class: 'row' }, buttons.els))),
      output);
    return { el, show() {} };
  }

  // ---------------------------------------------------------------- network: certificate
  function certView() {
    const target = targetInput('');
    target.placeholder = 'https://meet.example.com';
    const output = h('div');
    const buttons = runButtons(start);
    function start(url = target.value.trim()) {
      if (!url || buttons.busy) return;
      target.value = url;
      fill(output, h('p', { class: 'muted mt', text: t('loading') }));
      const run = bridge.task('cert', { url }, {
        update(m) { show(url, m); },
        error(m) { show(url, m); },
        end(reason, m) { buttons.idle(); if (reason === 'fail') fill(output, banner('bad', failureText(m))); },
      }, { timeout: 60000 });
      rememberTarget('cert', url);
      buttons.running(run);
    }
    function show(url, m) {
      const p = m.payload || {};
      const info = p.cert_info || {};
      results.networkTest.cert = { url, result: p, code: m.code || 0 };
      if (p.cert_pem || p.cert_info) {
        lastCertificate = { url, info, pem: p.cert_pem || '' };
        certListeners.forEach((fn) => fn());
      }
      const failed = m.code === 106040 || (p.curl_err_code && !p.cert_info);
      if (failed) {
        fill(output, banner('bad', m.code === 106040 ? codeText(106040) : (p.curl_err_msg || codeText(106033))));
        return;
      }
      fill(output, certDetails(info, p.cert_pem || ''));
    }
    const el = card(t('certTitle'), t('certLead'),
      h('form', { class: 'row', onsubmit: (e) => { e.preventDefault(); start(); } },
        field(t('url'), target, true),
        h('div', { class: 'field' }, h('span', { text: '\u00a0' }), h('div', { class: 'row' }, buttons.els))),
      output);
    return { el, show() {}, check: (url) => start(url) };
  }
  function certVerified(info) {
    const error = String(info.Error ?? '').trim();
    return error === '' || /^(ok|0|none|success|verified)$/i.test(error) ? null : error;
  }
  function certDetails(info, pem) {
    const problem = certVerified(info);
    return [
      problem == null ? banner('ok', t('trusted')) : banner('bad', t('untrusted', { reason: problem })),
      h('div', { class: 'grid2 mt' },
        h('div', {}, h('h3', { text: t('details') }), h('div', { class: 'mt' }, kv([
          [t('subject'), info.Subject], [t('subjectOrg'), info.SubjectOrgName], [t('issuer'), info.Issuer],
          [t('issuerOrg'), info.IssuerOrgName], [t('validFrom'), info.ValidStart], [t('validTo'), info.ValidExpiry],
          [t('serial'), info.SN, true], [t('dnsNames'), info.DNS_Names], [t('requestHost'), info.Request_Host]]))),
        h('div', {}, h('h3', { text: t('fingerprints') }), h('div', { class: 'mt' }, kv([
          [t('fingerprint'), info.FingerPrint, true], [t('caFingerprint'), info.CA_FingerPrint, true],
          [t('verification'), info.Error || t('ok')]])))),
      pem ? pemBlock(info, pem) : null,
    ];
  }
  function pemBlock(info, pem) {
    const area = h('textarea', { rows: '8', readonly: true, 'aria-label': t('pem') });
    area.value = pem;
    const copy = () => {
      const done = () => toast(t('copied'), 'ok');
      if (navigator.clipboard && navigator.clipboard.writeText) {
        navigator.clipboard.writeText(pem).then(done, () => { area.select(); document.execCommand('copy'); done(); });
      } else { area.select(); document.execCommand('copy'); done(); }
    };
    const download = () => {
      const link = h('a', { href: URL.createObjectURL(new Blob([pem], { type: 'application/x-pem-file' })),
        download: ((info.Subject || 'certificate').replace(/[^\w.-]+/g, '_')) + '.pem' });
      document.body.append(link);
      link.click();
      setTimeout(() => { URL.revokeObjectURL(link.href); link.remove(); }, 0);
    };
    return h('div', { class: 'mt' },
      h('div', { class: 'card-head' }, h('h3', { text: t('pem') }),
        h('div', { class: 'row' },
          button(t('copy'), copy, { icon: 'copy', kind: 'small' }),
          button(t('download'), download, { icon: 'download', kind: 'small' }),
          button(t('saveLogs'), () => exportCert(pem), { icon: 'folder', kind: 'small' }),
          button(t('openViewer'), () => viewCert(info), { kind: 'small' }))),
      area);
  }
  function exportCert(pem) {
    bridge.command('ExportCert', { cert_pem: pem }, { quiet: true }).then(() => toast(t('savedPem'), 'ok'), errorToast);
  }
  function viewCert(info) {
    bridge.command('ShowCertViewer', { ...info }, { quiet: true }).then(() => toast(t('viewerOpened'), 'ok'), errorToast);
  }

  // A section with a side list of views.
  function sections(entries, initial) {
    const side = h('div', { class: 'side', role: 'navigation' });
    const content = h('div', { class: 'stack' });
    const views = {};
    let current = null;
    const select = (key, show = true) => {
      current = key;
      for (const b of side.children) b.setAttribute('aria-current', String(b.dataset.key === key));
      fill(content, views[key].el);
      if (show) views[key].show();
    };
    for (const [key, label, make] of entries) {
      views[key] = make();
      side.append(h('button', { type: 'button', 'data-key': key, onclick: () => select(key) }, label));
    }
    select(initial, false);
    return { el: h('div', { class: 'split' }, side, content), select, views, get current() { return current; } };
  }

  // ---------------------------------------------------------------- tabs
  function networkTab() {
    const nav = sections([
      ['adapters', t('net.adapters'), adaptersView], ['ping', t('net.ping'), pingView],
      ['route', t('net.route'), routeView], ['http', t('net.http'), httpView], ['cert', t('net.cert'), certView],
    ], 'adapters');
    return { el: h('div', {}, header(t('tab.network'), t('network.lead')), nav.el), show() { nav.views[nav.current].show(); }, nav };
  }
  function header(title, lead, ...actions) {
    return h('div', { class: 'panel-head' }, h('div', {}, h('h2', { text: title }), h('p', { text: lead })),
      actions.length ? h('div', { class: 'row' }, actions) : null);
  }

  function clientTab() {
    const levels = ['all', 'func', 'dbg', 'info', 'warning', 'error', 'fatal'];
    const level = h('select', { 'aria-label': t('memlogLevel') }, levels.map((l) => h('option', { value: l, text: t('level.' + l) })));
    const autosave = h('input', { type: 'checkbox', role: 'switch' });
    const usage = h('input', { type: 'checkbox', role: 'switch' });
    const usageNote = h('span', { class: 'pill', hidden: true, text: t('managedByPolicy') });
    const info = h('div', {}, empty(t('loading')));
    const phoneOut = h('div');
    const urlsOut = h('div', {}, h('p', { class: 'muted', text: t('noData') }));
    const certOut = h('div');

    function applySettings(m) {
      if (typeof m.tpStat_enable === 'boolean') usage.checked = m.tpStat_enable;
      if (typeof m.tpStat_mandatory === 'boolean') { usage.disabled = m.tpStat_mandatory; usageNote.hidden = !m.tpStat_mandatory; }
    }
    bridge.on('settingChange', applySettings);
    function loadInfo() {
      return bridge.command('GetBasicInfo').then((m) => {
        const p = m.payload || {};
        results.appSetting = p;
        level.value = levels.includes(p.memlogLevel) ? p.memlogLevel : 'all';
        autosave.checked = !!p.memlog_enable;
        applySettings(p);
        document.getElementById('client-line').textContent = t('clientLine', { version: p.clientVer || '' });
        fill(info, kv([[t('version'), h('span', { id: 'client-version', class: 'mono', text: p.clientVer || '—' })],
          [t('build'), t(p.isRelease === false ? 'debug' : 'release')]]));
      }).catch((m) => fill(info, banner('bad', failureText(m))));
    }
    level.addEventListener('change', () => {
      bridge.command('SetMemlogLevel', { memlogLevel: level.value }, { quiet: true })
        .then(() => toast(t('levelSet', { level: t('level.' + level.value) }), 'ok'), errorToast);
    });
    autosave.addEventListener('change', () => {
      bridge.command('SetAutosaveFile', { memlog_enable: autosave.checked }, { quiet: true })
        .then(() => toast(t('settingSaved'), 'ok'), (m) => { autosave.checked = !autosave.checked; errorToast(m); });
    });
    usage.addEventListener('change', () => {
      bridge.command('SetAutosaveFile', { tpStat_enable: usage.checked }, { quiet: true })
        .then(() => toast(t('settingSaved'), 'ok'), (m) => { usage.checked = !usage.checked; errorToast(m); });
    });
    function phoneTest() {
      fill(phoneOut, h('p', { class: 'muted mt', text: t('loading') }));
      bridge.command('VisitHttp', { method: 'get', req_type: 'getUserSipConf', url_param: 'from=netDiag' })
        .then((m) => fill(phoneOut, banner('ok', t('phoneOk', { status: m.http_code ?? (m.payload || {}).http_code ?? '—' })),
          responseBody(m)))
        .catch((m) => fill(phoneOut, banner('bad', failureText(m)), m && m.http_resp ? responseBody(m) : null));
    }
    function responseBody(m) {
      const text = m.http_resp ?? (m.payload || {}).http_resp;
      if (!text) return null;
      try { return h('div', { class: 'mt' }, pretty(JSON.parse(text))); } catch (e) { return h('pre', { class: 'json mt', text }); }
    }
    function loadUrls() {
      bridge.command('GetLoginedUrls').then((m) => {
        const p = m.payload || {};
        results.appSetting.loginedUrls = p;
        const keys = Object.keys(p).sort((a, b) => (!p[a] - !p[b]) || a.localeCompare(b));
        fill(urlsOut, table([{ label: t('service') }, { label: t('address') }],
          keys.map((k) => h('tr', {}, h('td', { text: k }), h('td', { class: p[k] ? 'mono' : 'muted', text: p[k] || t('notSet') }))), { maxHeight: 320 }));
      }).catch((m) => fill(urlsOut, banner('bad', failureText(m))));
    }
    function renderCert() {
      if (!lastCertificate) { fill(certOut, h('p', { class: 'muted', text: t('noCert') })); return; }
      const c = lastCertificate;
      fill(certOut, kv([[t('url'), c.url, true], [t('subject'), c.info.Subject], [t('validTo'), c.info.ValidExpiry]]),
        h('div', { class: 'row mt' },
          button(t('openViewer'), () => viewCert(c.info)),
          button(t('saveLogs'), () => exportCert(c.pem), { icon: 'folder', disabled: !c.pem })));
    }
    certListeners.push(renderCert);
    renderCert();
    bridge.on('PTLogined', () => loadUrls());

    const el = h('div', {},
      header(t('clientTitle'), t('clientLead')),
      h('div', { class: 'grid2' },
        card(t('basicInfo'), null, info,
          h('div', { class: 'mt' }, field(t('memlogLevel'), level)),
          h('div', { class: 'stack mt', style: 'gap:12px' },
            h('label', { class: 'switch' }, autosave, t('autosave')),
            h('label', { class: 'switch' }, usage, t('usageStats'), usageNote))),
        card(t('logs'), t('logsLead'),
          h('div', { class: 'row' },
            button(t('exportMemlog'), () => bridge.command('ExportMemoryLog', {}, { quiet: true })
              .then(() => toast(t('memlogExported'), 'ok'), errorToast), { icon: 'download', kind: 'primary' }),
            button(t('openLogFolder'), () => bridge.command('OpenLogFolder', { type: 'memlog' }, { quiet: true })
              .then(() => toast(t('folderOpened'), 'ok'), errorToast), { icon: 'folder' })),
          h('h3', { class: 'mt', text: t('certs') }),
          h('p', { class: 'muted small', text: t('certsLead') }),
          h('div', { class: 'mt' }, certOut)),
        card(t('phone'), t('phoneLead'), button(t('runPhone'), phoneTest, { icon: 'play' }), phoneOut),
        cardWithActions(t('urls'), t('urlsLead'), [button(t('load'), loadUrls, { icon: 'refresh' })], urlsOut)));
    let loaded = false;
    return { el, show() { if (!loaded) { loaded = true; loadInfo(); loadUrls(); } }, loadInfo };
  }

  function policiesTab() {
    const search = h('input', { type: 'search', placeholder: t('search'), 'aria-label': t('search') });
    const meta = h('p', { class: 'muted small' });
    const out = h('div', { class: 'stack' }, empty(t('loading')));
    let editing = null;
    function run(taskType, extra = {}, done = null) {
      bridge.collect(taskType, { policySearchName: search.value.trim(), ...extra }).then((updates) => {
        const m = updates.find((u) => u.payload) || {};
        render(m.payload || {});
        if (done) toast(done, 'ok');
      }).catch((m) => { errorToast(m); if (!out.querySelector('table')) fill(out, banner('bad', failureText(m))); });
    }
    function render(p) {
      const update = p.update || {};
      meta.textContent = t('lastUpdate', { version: update.version || '—', time: update.timestamp || t('never') });
      const blocks = [];
      if (p.kdm) {
        blocks.push(card(t('enrolment'), null, kv([[t('deviceName'), p.kdm.deviceName], [t('deviceId'), p.kdm.deviceId, true],
          [t('domain'), p.kdm.enrollmentDomain], [t('group'), p.kdm.enrollmentGroup],
          [t('status'), h('span', { class: 'pill ' + (p.kdm.status === 'Success' ? 'ok' : p.kdm.status === 'Failed' ? 'bad' : ''), text: p.kdm.status })]])));
      }
      blocks.push(policyCard(t('configured'), p.policies || [], true));
      if ((p.updatePolicies || []).length) blocks.push(policyCard(t('updatePolicies'), p.updatePolicies, false));
      fill(out, blocks);
    }
    function policyCard(title, list, editable) {
      if (!list.length) return card(title, null, empty(t('noPolicies')));
      return card(title, null, table(
        [{ label: t('policy') }, { label: t('value') }, { label: t('source') }, { label: t('level') }, { label: '' }],
        list.map((p) => policyRow(p, editable))));
    }
    function policyRow(p, editable) {
      const levelKind = p.level === 'Mandatory' ? 'warn' : p.level ? 'info' : '';
      const valueCell = h('td', { class: 'mono', text: p.policyValue });
      const actions = h('td', { class: 'num' });
      const row = h('tr', { 'data-policy': p.policyName }, h('td', {}, h('b', { text: p.policyName })), valueCell,
        h('td', { text: p.source }), h('td', {}, p.level ? h('span', { class: 'pill ' + levelKind, text: p.level }) : '—'), actions);
      if (!editable) return row;
      const showButtons = () => fill(actions, h('div', { class: 'row', style: 'justify-content:flex-end' },
        button(t('edit'), () => edit(), { kind: 'small' }),
        button(t('reset'), () => run('resetPolicy', { policyName: p.policyName }, t('policyReset', { name: p.policyName })), { kind: 'small' })));
      const edit = () => {
        if (editing) editing();
        const input = h('input', { type: 'text', value: p.policyValue, 'aria-label': p.policyName });
        const save = () => run('updatePolicy', { policyName: p.policyName, policyValue: input.value }, t('policyUpdated', { name: p.policyName }));
        input.addEventListener('keydown', (e) => { if (e.key === 'Enter') save(); if (e.key === 'Escape') cancel(); });
        const cancel = () => { editing = null; fill(valueCell, p.policyValue); showButtons(); };
        editing = cancel;
        fill(valueCell, input);
        fill(actions, h('div', { class: 'row', style: 'justify-content:flex-end' },
          button(t('save'), save, { kind: 'small primary' }), button(t('cancel'), cancel, { kind: 'small' })));
        input.focus();
      };
      showButtons();
      return row;
    }
    let searchTimer = null;
    search.addEventListener('input', () => { clearTimeout(searchTimer); searchTimer = setTimeout(() => run('getPolicyData'), 300); });
    const el = h('div', {},
      header(t('policiesTitle'), t('policiesLead'),
        button(t('reload'), () => run('reloadPolicy'), { icon: 'refresh' }),
        button(t('resetAll'), () => { if (window.confirm(t('confirmResetAll'))) run('resetAllPolicy', {}, t('policiesReset')); }, { kind: 'danger' })),
      h('div', { class: 'row', style: 'margin-bottom:16px' }, h('div', { class: 'grow', style: 'max-width:420px' }, search), h('div', { class: 'spacer' }), meta),
      out);
    let loaded = false;
    return { el, show() { if (!loaded) { loaded = true; run('getPolicyData'); } } };
  }

  function experimentsTab() {
    const out = h('div', {}, empty(t('loading')));
    function render(updates) {
      const m = updates.find((u) => u.payload && u.payload.featureList) || {};
      const list = (m.payload || {}).featureList || [];
      results.appSetting.experiments = list;
      if (!list.length) { fill(out, card(t('features'), null, empty(t('noFeatures')))); return; }
      fill(out, card(t('features'), null, table(
        [{ label: t('feature') }, { label: t('description') }, { label: t('control') }, { label: t('enabled') }],
        list.map((f) => {
          const toggle = h('input', { type: 'checkbox', role: 'switch', 'aria-label': f.featureKey });
          toggle.checked = !!f.bEnable;
          toggle.addEventListener('change', () => {
            bridge.collect('enableFeature', {}, { context: { featureKey: f.featureKey, enable: toggle.checked } })
              .then(() => toast(t('featureSet', { name: f.featureKey, state: t(toggle.checked ? 'on' : 'off') }), 'ok'),
                (e) => { toggle.checked = !toggle.checked; errorToast(e); });
          });
          return h('tr', {}, h('td', {}, h('b', { class: 'mono', text: f.featureKey })), h('td', { text: f.desc || '—' }),
            h('td', {}, h('span', { class: 'pill ' + (f.bCloud ? 'info' : ''), text: t(f.bCloud ? 'cloud' : 'local') })),
            h('td', {}, h('label', { class: 'switch' }, toggle)));
        }))));
    }
    const load = (type, note) => bridge.collect(type).then((u) => { render(u); if (note) toast(note, 'ok'); })
      .catch((m) => fill(out, banner('bad', failureText(m))));
    const el = h('div', {},
      header(t('experimentsTitle'), t('experimentsLead'),
        button(t('refresh'), () => load('getFeatureList'), { icon: 'refresh' }),
        button(t('resetAll'), () => load('resetAllFeature', t('featuresReset')), { kind: 'danger' })),
      out);
    let loaded = false;
    return { el, show() { if (!loaded) { loaded = true; load('getFeatureList'); } } };
  }

  // ---------------------------------------------------------------- data
  function telemetryView() {
    const type = h('select', { 'aria-label': t('productType') }, h('option', { value: '', text: t('allTypes') }));
    const list = h('div');
    const detail = h('div', {}, h('p', { class: 'muted', text: t('selectFile') }));
    const pageLabel = h('span', { class: 'muted small' });
    const prev = button(t('previous'), () => go(page - 1), { kind: 'small' });
    const next = button(t('next'), () => go(page + 1), { kind: 'small' });
    const pageSize = 10;
    let page = 1;
    function go(n) {
      page = Math.max(1, n);
      pageLabel.textContent = t('pageN', { n: page });
      prev.disabled = page === 1;
      fill(list, h('p', { class: 'muted', text: t('loading') }));
      bridge.collect('getFilesList', { pageNumber: page, pageSize, inputVal: '', productType: type.value }).then((updates) => {
        const m = updates.find((u) => Array.isArray(u.payload)) || updates[0] || {};
        if (m.msg_type === 'error') { fill(list, banner('bad', failureText(m))); return; }
        const files = m.payload || [];
        next.disabled = files.length < pageSize;
        if (!files.length) { fill(list, empty(t('noFiles'))); return; }
        fill(list, table([{ label: t('name') }, { label: t('type') }, { label: t('time') }],
          files.map((f) => {
            const row = h('tr', { class: 'clickable', tabindex: '0', onclick: () => open(f, row),
              onkeydown: (e) => { if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); open(f, row); } } },
            h('td', { class: 'mono', text: f.name }), h('td', { text: f.type || '—' }),
            h('td', { class: 'num', text: f.time ? new Date(f.time > 1e12 ? f.time : f.time * 1000).toLocaleString(LANG) : '—' }));
            return row;
          })));
      }).catch((m) => fill(list, banner('bad', failureText(m))));
    }
    function open(f, row) {
      list.querySelectorAll('tr.selected').forEach((r) => r.classList.remove('selected'));
      row.classList.add('selected');
      fill(detail, h('p', { class: 'muted', text: t('loading') }));
      bridge.collect('getDetailsByFileId', { fileId: f.id }).then((updates) => {
        const m = updates.find((u) => u.payload) || {};
        fill(detail, h('div', { class: 'card-head' }, h('h3', { text: f.name }),
          button(t('exportFile'), () => bridge.collect('exportDataView', { fileId: f.id })
            .then(() => toast(t('fileExported'), 'ok'), errorToast), { icon: 'download', kind: 'small' })),
        pretty(m.payload ? m.payload.json : null));
      }).catch((m) => fill(detail, banner('bad', failureText(m))));
    }
    type.addEventListener('change', () => go(1));
    const el = card(t('data.telemetry'), null,
      h('div', { class: 'row' }, field(t('productType'), type), h('div', { class: 'spacer' }), prev, pageLabel, next),
      h('div', { class: 'mt' }, list), h('div', { class: 'mt' }, detail));
    let loaded = false;
    return {
      el,
      show() {
        if (loaded) return;
        loaded = true;
        bridge.collect('getProductTypes').then((updates) => {
          const m = updates.find((u) => Array.isArray(u.payload)) || {};
          (m.payload || []).forEach((name) => type.append(h('option', { value: name, text: name })));
        }).catch(() => {});
        go(1);
      },
      refresh: () => go(page),
    };
  }
  function webviewView() {
    const out = h('div', {}, h('p', { class: 'muted', text: t('noData') }));
    const load = () => Promise.all([bridge.collect('getPerformanceSummary'), bridge.collect('getWebviewInfo')])
      .then(([summary, info]) => {
        const s = (summary.find((u) => u.payload) || {}).payload;
        const w = (info.find((u) => u.payload) || {}).payload;
        fill(out, h('div', { class: 'grid2' },
          h('div', {}, h('h3', { text: t('summary') }), h('div', { class: 'mt' }, objectKv(s))),
          h('div', {}, h('h3', { text: t('webviewInfo') }), h('div', { class: 'mt' }, objectKv(w)))));
      }).catch((m) => fill(out, banner('bad', failureText(m))));
    const el = cardWithActions(t('data.webview'), null, [button(t('get'), load, { icon: 'refresh' })], out);
    let loaded = false;
    return { el, show() { if (!loaded) { loaded = true; load(); } } };
  }
  function objectKv(value) {
    if (value == null || typeof value !== 'object') return h('p', { class: 'muted', text: t('noData') });
    return kv(Object.entries(value).map(([k, v]) => [k, v != null && typeof v === 'object' ? JSON.stringify(v) : String(v ?? '—'), typeof v === 'object']));
  }
  function lifecycleView() {
    let kind = 'recent';
    const out = h('div', { class: 'mt' }, h('p', { class: 'muted', text: t('noData') }));
    const load = () => bridge.collect('getLifecycleData', { lifecycleType: kind }).then((updates) => {
      const p = (updates.find((u) => u.payload) || {}).payload || {};
      let value = p[kind];
      if (typeof value === 'string') { try { value = JSON.parse(value); } catch (e) { /* shown as text */ } }
      fill(out, value == null || (Array.isArray(value) && !value.length) ? empty(t('noData')) : pretty(value));
    }).catch((m) => fill(out, banner('bad', failureText(m))));
    const el = cardWithActions(t('data.lifecycle'), null, [button(t('get'), load, { icon: 'refresh' })],
      segmented([['recent', t('lc.recent')], ['networkPerformance', t('lc.networkPerformance')], ['errorAnalysis', t('lc.errorAnalysis')]],
        kind, (v) => { kind = v; load(); }), out);
    let loaded = false;
    return { el, show() { if (!loaded) { loaded = true; load(); } } };
  }
  function recordsView() {
    const list = h('div');
    const detail = h('div', { class: 'mt' });
    const load = () => bridge.collect('recordFileList').then((updates) => {
      const p = (updates.find((u) => u.payload) || {}).payload || {};
      const files = p.fileList || [];
      if (!files.length) { fill(list, empty(t('noRecords'))); return; }
      fill(list, h('div', { class: 'row' }, files.map((name) => button(name, () => open(name), { kind: 'small' }))));
    }).catch((m) => fill(list, banner('bad', failureText(m))));
    const open = (name) => bridge.collect('recordFileContent', {}, { context: { fileName: name } }).then((updates) => {
      const c = ((updates.find((u) => u.payload) || {}).payload || {}).fileContent || {};
      const general = c['General Information'] || {};
      const stats = c.Statistics || {};
      fill(detail,
        h('div', { class: 'grid2' },
          h('div', {}, h('h3', { text: t('general') }), h('div', { class: 'mt' }, kv(Object.entries(general).map(([k, v]) => [k, v, true])))),
          h('div', {}, h('h3', { text: t('statistics') }), h('div', { class: 'stats' }, Object.entries(stats).map(([k, v]) => stat(k, v))))),
        h('h3', { class: 'mt', text: t('pending') }),
        rowsTable(c['Non Complete Requests'], ['status', 'request type', 'url']),
        h('h3', { class: 'mt', text: t('websockets') }),
        rowsTable(c['Websocket Status'], ['websocket url', 'connect time', 'disConnect time']));
    }).catch((m) => fill(detail, banner('bad', failureText(m))));
    const el = cardWithActions(t('data.records'), null, [button(t('refresh'), load, { icon: 'refresh' })], list, detail);
    let loaded = false;
    return { el, show() { if (!loaded) { loaded = true; load(); } } };
  }
  function rowsTable(rows, keys) {
    if (!rows || !rows.length) return h('p', { class: 'muted small mt', text: t('noData') });
    return h('div', { class: 'mt' }, table(keys.map((k) => ({ label: k })), rows.map((r) => h('tr', {}, keys.map((k) => h('td', { text: r[k] ?? '—' }))))));
  }
  function dataTab() {
    const nav = sections([
      ['telemetry', t('data.telemetry'), telemetryView], ['webview', t('data.webview'), webviewView],
      ['lifecycle', t('data.lifecycle'), lifecycleView], ['records', t('data.records'), recordsView],
    ], 'telemetry');
    bridge.on('newEvent', () => { if (nav.views.telemetry.refresh) nav.views.telemetry.refresh(); });
    return { el: h('div', {}, header(t('dataTitle'), t('dataLead')), nav.el), show() { nav.views[nav.current].show(); } };
  }

  // ---------------------------------------------------------------- export
  function exportTab() {
    const state = h('div');
    const included = h('ul', { class: 'muted small' });
    const historyOut = h('div');
    const localOut = h('div');
    function describe() {
      const names = [];
      if (Object.keys(results.networkTest).length) names.push(t('tab.network') + ': ' + Object.keys(results.networkTest).join(', '));
      if (Object.keys(results.pingTest).length) names.push(t('net.ping') + ': ' + Object.keys(results.pingTest).join(', '));
      if (Object.keys(results.advancedTest).length) names.push(t('net.route') + ': ' + Object.keys(results.advancedTest).join(', '));
      if (Object.keys(results.appSetting).length) names.push(t('tab.client'));
      fill(included, (names.length ? names : [t('noHistory')]).map((n) => h('li', { text: n })));
    }
    function exportAll() {
      const json = JSON.stringify({ ...results, exportedAt: new Date().toISOString(), language: LANG });
      fill(state, h('p', { class: 'muted mt', text: t('loading') }));
      bridge.command('ExportDiagnosticsData', { json }, { quiet: true })
        .then(() => fill(state, banner('ok', t('exported'))), (m) => fill(state, banner('bad', failureText(m))));
    }
    function storeTable(data, out) {
      const entries = storeEntries(data);
      if (!entries.length) { fill(out, h('p', { class: 'muted', text: t('noHistory') })); return; }
      fill(out, table([{ label: t('key') }, { label: t('value') }], entries.map(([k, v]) => h('tr', {},
        h('td', { class: 'mono', text: k }), h('td', {}, storeValueText(v))))));
    }
    const loadStore = (name, out) => bridge.command(name, { operation: 0, data: {} })
      .then((m) => storeTable(m.data ?? m.payload, out)).catch((m) => fill(out, banner('bad', failureText(m))));
    const clearStore = (name, out) => bridge.command(name, { operation: 2, data: {} }, { quiet: true })
      .then(() => { toast(t('cleared'), 'ok'); loadStore(name, out); }, errorToast);
    const el = h('div', {},
      header(t('exportTitle'), t('exportLead')),
      h('div', { class: 'stack' },
        card(t('exportAll'), t('exportAllLead'),
          h('div', { class: 'row' }, button(t('exportAll'), exportAll, { icon: 'export', kind: 'primary' })),
          h('h3', { class: 'mt', text: t('includes') }), included, state),
        h('div', { class: 'grid2' },
          cardWithActions(t('sessionHistory'), t('historyLead'), [
            button(t('refresh'), () => loadStore('History', historyOut), { icon: 'refresh', kind: 'small' }),
            button(t('clear'), () => clearStore('History', historyOut), { kind: 'small' })], historyOut),
          cardWithActions(t('pageSettings'), null, [
            button(t('refresh'), () => loadStore('LocalData', localOut), { icon: 'refresh', kind: 'small' }),
            button(t('clear'), () => clearStore('LocalData', localOut), { kind: 'small' })], localOut))));
    return { el, show() { describe(); loadStore('History', historyOut); loadStore('LocalData', localOut); } };
  }
  // A store's "data", written back as an array of one-member objects (or an object).
  function storeEntries(data) {
    if (Array.isArray(data)) return data.flatMap((item) => (item && typeof item === 'object' ? Object.entries(item) : []));
    return data && typeof data === 'object' ? Object.entries(data) : [];
  }

  function storeValueText(v) {
    if (v && typeof v === 'object' && v.kind && v.target) {
      return [h('span', { class: 'pill info', text: v.kind }), ' ', h('span', { class: 'mono', text: v.target }),
        v.at ? h('div', { class: 'muted small', text: new Date(v.at).toLocaleString(LANG) }) : null];
    }
    return h('span', { class: 'mono', text: typeof v === 'object' ? JSON.stringify(v) : String(v) });
  }
  function storeValue(data, key) {
    const entry = storeEntries(data).find(([k]) => k === key);
    return entry ? entry[1] : null;
  }

  // ---------------------------------------------------------------- the shell
  const TABS = [
    ['network', 'network', networkTab], ['client', 'client', clientTab], ['policies', 'policy', policiesTab],
    ['experiments', 'flask', experimentsTab], ['data', 'data', dataTab], ['export', 'export', exportTab],
  ];
  const tabs = {};
  let currentTab = null;
  function selectTab(key, focus) {
    currentTab = key;
    for (const b of document.querySelectorAll('.tab')) {
      const on = b.dataset.key === key;
      b.setAttribute('aria-selected', String(on));
      b.tabIndex = on ? 0 : -1;
      if (on && focus) b.focus();
    }
    const main = document.getElementById('main');
    main.setAttribute('aria-labelledby', 'tab-' + key);
    // The page's own settings survive a restart through the module's LocalData store.
    bridge.command('LocalData', { operation: 1, data: { lastTab: key } }, { quiet: true }).catch(() => {});
    fill(main, tabs[key].el);
    tabs[key].show();
    if (location.hash !== '#' + key) history.replaceState(null, '', '#' + key);
  }
  function buildShell() {
    document.title = t('title');
    document.querySelectorAll('[data-i18n]').forEach((el) => { el.textContent = t(el.dataset.i18n); });
    const bar = document.getElementById('tabs');
    bar.setAttribute('aria-label', t('title'));
    for (const [key, iconName, make] of TABS) {
      tabs[key] = make();
      bar.append(h('button', { type: 'button', class: 'tab', role: 'tab', id: 'tab-' + key, 'data-key': key,
        'aria-controls': 'main', onclick: () => selectTab(key) }, icon(iconName), h('span', { text: t('tab.' + key) })));
    }
    // Arrow keys move between tabs, as in any tab list.
    bar.addEventListener('keydown', (e) => {
      const keys = TABS.map(([k]) => k);
      const i = keys.indexOf(currentTab);
      const moves = { ArrowRight: i + 1, ArrowLeft: i - 1, Home: 0, End: keys.length - 1 };
      if (!(e.key in moves)) return;
      e.preventDefault();
      selectTab(keys[(moves[e.key] + keys.length) % keys.length], true);
    });
    document.getElementById('main').setAttribute('role', 'tabpanel');
  }
  function listenForNotifications() {
    bridge.on('settingChange', (m) => toast(t('note.settingChangeText', {
      dv: t(m.dataViewStatus ? 'on' : 'off'), tp: t(m.tpStat_enable ? 'on' : 'off') }), 'info', t('note.settingChange')));
    bridge.on('dataViewer', () => { toast(t('note.dataViewer')); selectTab('data'); });
    bridge.on('testCert', (m) => {
      toast(t('note.testCert', { url: m.url || '' }));
      selectTab('network');
      tabs.network.nav.select('cert');
      if (m.url) tabs.network.nav.views.cert.check(m.url);
    });
    bridge.on('testMeeting', () => toast(t('note.testMeeting')));
    bridge.on('PTLogined', () => toast(t('note.PTLogined'), 'ok'));
    bridge.on('newEvent', () => toast(t('note.newEvent')));
  }
  function start() {
    buildShell();
    listenForNotifications();
    const first = (location.hash || '').slice(1);
    const begin = () => {
      const open = (key) => selectTab(tabs[currentTab || key] ? (currentTab || key) : 'network');
      if (tabs[first] || currentTab) open(first);
      else bridge.command('LocalData', { operation: 0, data: {} }).then((m) => open(storeValue(m.payload, 'lastTab')), () => open('network'));
      tabs.client.loadInfo();
    };
    if (typeof sdk.js2native === 'function') begin();
    else {
      sdk.js2native = (text) => connection.send(text);
      connection.open(begin);
    }
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
